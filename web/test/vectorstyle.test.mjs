import { test } from 'node:test';
import assert from 'node:assert/strict';
import { schemaOf, mapFonts, plainStyle, styleFor, FONT_FAMILIES, SOURCE } from '../src/vectorstyle.js';
import { isNight } from '../src/geo.js';
import mb2css from 'mapbox-to-css-font';

test('a file is drawn in the style of its schema, told by its layers', () => {
  assert.equal(schemaOf(['earth', 'water', 'landuse', 'roads', 'places', 'pois', 'boundaries']), 'protomaps');
  assert.equal(schemaOf(['water', 'landcover', 'transportation', 'transportation_name', 'place']), 'openmaptiles');
  // Both schemas have "water": alone it says nothing.
  assert.equal(schemaOf(['water']), 'plain');
  assert.equal(schemaOf(['pipes', 'valves']), 'plain');
  assert.equal(schemaOf(undefined), 'plain');
  const protomaps = styleFor({ layers: ['earth', 'roads', 'places', 'buildings', 'pois'] }, false).style;
  const labels = protomaps.layers.filter((l) => l.layout && l.layout['text-field']);
  assert.ok(labels.length > 5 && labels.every((l) => !JSON.stringify(l.layout['text-field']).includes('"name:zh-Hans"]]') ||
    JSON.stringify(l.layout['text-field']).includes('["get","name:zh"]')), 'name:zh is read where name:zh-Hans is');
  for (const l of protomaps.layers.filter((x) => ['buildings', 'pois'].includes(x['source-layer']))) {
    assert.ok(l.minzoom >= 14, `${l.id} is left out below where it can be read`);
  }
  assert.ok(protomaps.layers.every((l) => l.type === 'background' || l.source === SOURCE));
});

test('a style beside the file wins, pointed at the file and fetching nothing', () => {
  const own = {
    version: 8, sprite: 'https://example.com/sprite', glyphs: 'https://example.com/{fontstack}/{range}.pbf',
    sources: { hillshade: { type: 'raster', url: 'https://x' }, osm: { type: 'vector', url: 'https://tiles.example/x.json' } },
    layers: [{ id: 'bg', type: 'background', paint: {} }, { id: 'shade', type: 'raster', source: 'hillshade' },
      { id: 'road', type: 'line', source: 'osm', 'source-layer': 'roads', paint: { 'line-color': '#f00' } }],
  };
  const { style, schema } = styleFor({ layers: ['roads'] }, false, own);
  assert.equal(schema, 'own');
  assert.equal(style.sprite, undefined);
  assert.equal(style.glyphs, undefined);
  assert.deepEqual(Object.keys(style.sources), [SOURCE]);
  assert.deepEqual(style.layers.map((l) => [l.id, l.source]), [['bg', undefined], ['road', SOURCE]]);
  // Not a style: the file's own schema decides.
  assert.equal(styleFor({ layers: ['roads', 'earth'] }, false, { layers: 'x' }).schema, 'protomaps');
  assert.equal(styleFor({ layers: ['roads'] }, false, { version: 8, sources: {}, layers: [] }).schema, 'protomaps');
});

test('labels use the fonts this computer has, in the weight the style asks for', () => {
  assert.equal(mb2css(mapFonts(['Noto Sans Regular']), 16),
    'normal 400 16px "Microsoft YaHei",SimHei,"Noto Sans CJK SC","WenQuanYi Zen Hei",sans-serif');
  assert.match(mb2css(mapFonts(['Open Sans Bold', 'Arial Unicode MS Bold']), 12), /^normal 700 12px "Microsoft YaHei",/);
  assert.match(mb2css(mapFonts(['Noto Sans Italic']), 12), /^italic 400 12px "Microsoft YaHei",/);
  assert.match(mb2css(mapFonts(['Noto Sans Medium']), 12), /^normal 500 /);
  assert.deepEqual(mapFonts(['Metropolis']), FONT_FAMILIES);
  assert.deepEqual(mapFonts(undefined), FONT_FAMILIES);
});

test('the plain style draws every listed layer by its geometry, with its names', () => {
  const style = plainStyle(['pipes', 'valves', 42], false);
  const of = (id) => style.layers.filter((l) => l['source-layer'] === id).map((l) => l.type).sort();
  assert.deepEqual(of('pipes'), ['circle', 'fill', 'line', 'symbol', 'symbol']);
  assert.deepEqual(of('valves'), of('pipes'));
  assert.equal(style.layers.filter((l) => l['source-layer'] === 42).length, 0, 'a name that is not one is skipped');
  const names = style.layers.filter((l) => l.type === 'symbol').map((l) => JSON.stringify(l.layout['text-field']));
  assert.ok(names.every((n) => n.indexOf('name:zh') < n.indexOf('"name"]')), 'Chinese names first');
  const line = style.layers.find((l) => l.id === 'pipes:line-name');
  assert.equal(line.layout['symbol-placement'], 'line');
  assert.notEqual(plainStyle(['pipes'], true).layers[0].paint['background-color'], style.layers[0].paint['background-color']);
});

test('night falls at sunset and ends at sunrise where the vehicle is', () => {
  // Beijing on the shortest day: sunrise 07:33 and sunset 16:53, China time.
  assert.equal(isNight(39.9, 116.4, new Date('2026-12-20T23:28:00Z')), true);
  assert.equal(isNight(39.9, 116.4, new Date('2026-12-20T23:38:00Z')), false);
  assert.equal(isNight(39.9, 116.4, new Date('2026-12-21T08:48:00Z')), false);
  assert.equal(isNight(39.9, 116.4, new Date('2026-12-21T08:58:00Z')), true);
  // The same moment is day in Lhasa and night in Harbin (the same clock, 2,700 km apart).
  assert.equal(isNight(29.65, 91.1, new Date('2026-12-21T09:30:00Z')), false);
  assert.equal(isNight(45.75, 126.6, new Date('2026-12-21T09:30:00Z')), true);
  // North of the Arctic Circle at midsummer midnight the sun has not set.
  assert.equal(isNight(69.65, 18.96, new Date('2026-06-21T22:00:00Z')), false);
});

test('a place is labelled twice only with two different names, as the style engine reads the label', async () => {
  const { expression } = await import('@maplibre/maplibre-gl-style-spec');
  const style = styleFor({ layers: ['earth', 'roads', 'places'] }, false).style;
  const field = style.layers.find((l) => l.id === 'places_locality').layout['text-field'];
  const label = expression.createExpression(field, { type: 'formatted', 'property-type': 'data-driven',
    expression: { parameters: ['zoom', 'feature'] } });
  assert.equal(label.result, 'success');
  const text = (properties) => label.value.evaluate({ zoom: 14 }, { properties, type: 1 }).sections
    .map((s) => s.text).join('');
  // No "script" (taken for a Latin name): the same name is not written under itself.
  assert.equal(text({ name: '本车镇', 'name:zh': '本车镇', 'name:zh-Hans': '本车镇' }), '本车镇');
  assert.equal(text({ name: 'Paris', 'name:zh': '巴黎' }), '巴黎\nParis', 'a different name still shows');
  assert.equal(text({ name: '深圳', 'name:zh': '深圳', script: 'Han' }), '深圳');
});
