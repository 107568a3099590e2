import { test } from 'node:test';
import assert from 'node:assert/strict';
import { attributionHtml } from '../src/attribution.js';
import { TrackPoints } from '../src/track.js';

test('the attribution shows as text, with only its http(s) links as links', () => {
  const osm = '&copy; <a href="https://www.openstreetmap.org/copyright">OpenStreetMap</a> contributors';
  assert.equal(attributionHtml(osm), '\u00a9 <a href="https://www.openstreetmap.org/copyright" target="_blank" ' +
    'rel="noopener noreferrer">OpenStreetMap</a> contributors');
  assert.equal(attributionHtml('&copy; 高德地图'), '\u00a9 高德地图');
  // A "preset" from a forum: none of its markup becomes part of the page, all its text still shows.
  const hostile = '<form action="https://evil.example/"><input name=key><button>登录</button></form>' +
    '<img src=x onerror=alert(1)><a href="javascript:alert(1)">地图</a> <my map> &lt;b&gt;';
  const html = attributionHtml(hostile);
  assert.doesNotMatch(html, /<(?!\/?a[ >])/i, 'no tag but links');
  assert.doesNotMatch(html, /<a /, 'a javascript: link is its text alone');
  assert.match(html, /&lt;form action=&quot;https:\/\/evil\.example\/&quot;&gt;/);
  assert.match(html, /&gt;地图 &lt;my map&gt; &lt;b&gt;$/);
  assert.equal(attributionHtml("<a href='http://x.example/?a=1&amp;b=2' title=t>x &amp; y</a>"),
    '<a href="http://x.example/?a=1&amp;b=2" target="_blank" rel="noopener noreferrer">x &amp; y</a>');
  assert.equal(attributionHtml('<a href="https://x.example/ onmouseover=alert(1)">x</a>'), 'x');
  assert.equal(attributionHtml(undefined), '');
});

test('a point that cannot be drawn is held as a gap, so later points keep their numbers', () => {
  const track = new TrackPoints();
  assert.deepEqual(track.reset([[114, 22], [null, 22], [114.1, 22.1]]), [[114, 22], [114.1, 22.1]]);
  assert.equal(track.count, 3);
  assert.equal(track.add(3, [NaN, 1]), null);
  assert.deepEqual(track.add(4, [114.2, 22.2]), [114.2, 22.2], 'the point after a gap is drawn');
  assert.equal(track.add(4, [114.2, 22.2]), null, 'told again after a reconnect: not drawn twice');
  assert.equal(track.add(9, [114.3, 22.3]), null, 'out of turn');
  assert.equal(track.count, 5);
  assert.deepEqual(track.drawn(), [[114, 22], [114.1, 22.1], [114.2, 22.2]]);
});

test('the map shown: the browser\'s own choice, else Config.ini\'s, never one that cannot be read', async () => {
  const { chooseMap, mapLayerOptions } = await import('../src/maps.js');
  const maps = [
    { id: 'm1', name: '深圳', file: 'sz.mbtiles', kind: 'raster', minZoom: 8, maxZoom: 16, bounds: [113.7, 22.4, 114.6, 22.9] },
    { id: 'm2', name: '广东', file: 'gd.pmtiles', kind: 'raster' },
    { id: 'm3', name: '坏的', file: 'bad.pmtiles', error: '无法读取：文件不完整' },
    { id: 'm4', name: '矢量', file: 'v.pmtiles', kind: 'vector' },
    { id: 'm6', name: '未知', file: 'u.pmtiles', kind: 'terrain' },
  ];
  assert.equal(chooseMap(maps, null, ''), null);
  assert.equal(chooseMap(maps, null, 'gd.pmtiles').id, 'm2', 'Config.ini by file name');
  assert.equal(chooseMap(maps, '深圳', 'gd.pmtiles').id, 'm1', 'the browser\'s choice wins');
  assert.equal(chooseMap(maps, 'online', 'gd.pmtiles'), null, 'online chosen in the browser');
  assert.equal(chooseMap(maps, '已删除', '广东').id, 'm2', 'a choice gone: Config.ini\'s');
  assert.equal(chooseMap(maps, '坏的', ''), null, 'one that cannot be read is never shown');
  assert.equal(chooseMap(maps, null, '矢量').id, 'm4', 'a vector map is drawn too');
  assert.equal(chooseMap(maps, '未知', ''), null, 'a kind the page cannot draw is not');
  const o = mapLayerOptions(maps[0]);
  assert.equal(o.url, '/tiles/m1/{z}/{x}/{y}');
  assert.deepEqual([o.minZoom, o.maxZoom], [8, 16]);
  assert.deepEqual(o.extent, [113.7, 22.4, 114.6, 22.9]);
  assert.equal(mapLayerOptions(maps[1]).extent, null, 'no bounds: everywhere');
  assert.equal(mapLayerOptions({ id: 'm5', bounds: [10, 10, 5, 5] }).extent, null, 'south above north');
  assert.ok(o.layerMinZoom < 8 && o.layerMinZoom > 7.99, 'drawn at its first level (a layer shows only above it)');
});

test('a map across the date line is one area, and covers a view in whichever copy of the world it lies', async () => {
  const { mapArea, areaCovers, mapLayerOptions } = await import('../src/maps.js');
  const fiji = { id: 'm7', bounds: [176, -20, -178, -15] };
  assert.deepEqual(mapArea(fiji), [176, -20, 182, -15]);
  assert.equal(mapLayerOptions(fiji).extent, null, 'its layer is not held to one copy of the world');
  assert.deepEqual(mapArea({ bounds: [113.7, -89, 114.6, 89] }), [113.7, -85.05, 114.6, 85.05]);
  const area = mapArea(fiji);
  assert.ok(areaCovers(area, [179, -18, 181, -17]), 'across the line, east of it');
  assert.ok(areaCovers(area, [-181, -18, -179, -17]), 'across the line, in the copy west of it');
  assert.ok(areaCovers(area, [-179.5, -18, -178.5, -17]), 'east of the line only');
  assert.ok(!areaCovers(area, [-179, -18, -177, -17]), 'past its east edge');
  assert.ok(!areaCovers(area, [179, -21, 180, -17]), 'past its south edge');
  assert.ok(!areaCovers(null, [0, 0, 1, 1]), 'no bounds: nothing known to be covered');
  assert.ok(areaCovers(mapArea({ bounds: [113.7, 22.4, 114.6, 22.9] }), [114, 22.5, 114.1, 22.6]));
  assert.ok(!areaCovers(mapArea({ bounds: [-180, -80, 180, 80] }), [-200, 0, 200, 1]), 'a view wider than the world');
});
