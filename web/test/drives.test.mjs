import { test } from 'node:test';
import assert from 'node:assert/strict';
import { DriveData, metresBetween } from '../src/drive_data.js';
import { Playback } from '../src/playback.js';
import { durationText, localText, speedClass } from '../src/drives.js';

const R = 6371008.8;
const DEG = Math.PI / 180;
const northOf = (m) => 22.5 + m / (DEG * R);

// A drive north along a meridian at `kmh`, a point every `every` s for `seconds`; a break at `breakAt` s, after
// which it goes on 1 km further north; speeds left out where `noSpeed`.
function made({ kmh = 36, every = 1, seconds = 60, breakAt = null, noSpeed = false } = {}) {
  const json = { name: 'Track_1.gpx', start: '2026-12-14T08:00:00Z', t: [], lat: [], lon: [], ele: [], speed: [], course: [], segments: [0] };
  for (let s = 0; s <= seconds; s += every) {
    const after = breakAt !== null && s >= breakAt;
    if (after && json.segments.length === 1) json.segments.push(json.t.length);
    json.t.push(s);
    json.lat.push(northOf((kmh / 3.6) * s + (after ? 1000 : 0)));
    json.lon.push(114);
    json.ele.push(10);
    json.speed.push(noSpeed ? null : kmh / 3.6);
    json.course.push(noSpeed ? null : 0);
  }
  return new DriveData(json);
}

test('a drive is read with a place for every moment, and without speeds they come from its steps', () => {
  const d = made({ breakAt: 30, noSpeed: true });
  assert.equal(d.count, 61);
  assert.equal(d.segment[29], 0);
  assert.equal(d.segment[30], 1);
  assert.ok(Math.abs(d.kmh[10] - 36) < 0.01, `${d.kmh[10]}`);
  assert.ok(Math.abs(d.course[10]) < 1e-6);
  // No distance across the break.
  assert.ok(Math.abs(d.dist[60] - 59 * 10) < 0.05, `${d.dist[60]}`);
  // Between two points of a segment the place is between them; across the break it waits at the last one.
  assert.ok(Math.abs(metresBetween(d.at(10.5).lonLat[1], 114, northOf(105), 114)) < 0.01);
  assert.deepEqual(d.at(29.5).lonLat, [114, d.lat[29]]);
  assert.equal(d.indexAt(-5), 0);
  assert.equal(d.indexAt(1e9), 60);
});

test('the line drawn keeps a point where the speed class changes and leaves out those closer than the tolerance', () => {
  const json = { name: 'x', start: null, t: [], lat: [], lon: [], ele: [], speed: [], course: [], segments: [0, 50] };
  for (let i = 0; i < 100; i++) {
    json.t.push(i);
    json.lat.push(northOf(i * 10));
    json.lon.push(114);
    json.ele.push(null);
    json.speed.push(i < 25 ? 5 : 15);  // 18 km/h, then 54 km/h: two classes
    json.course.push(0);
  }
  const runs = new DriveData(json).runs(speedClass, 45);
  assert.deepEqual(runs.map((r) => r[0]), [speedClass(18), speedClass(54), speedClass(54)]);
  assert.equal(runs[0][1].at(-1), 25);  // the class changes at 25: one run ends there, the next begins
  assert.equal(runs[1][1][0], 25);
  assert.equal(runs[1][1].at(-1), 49);  // the break ends the run
  assert.equal(runs[2][1][0], 50);
  for (const [, indices] of runs) {
    for (let k = 1; k < indices.length - 1; k++) assert.ok(indices[k] - indices[k - 1] >= 5, `${indices}`);
  }
});

test('played back at 16×, the vehicle is where the drive was at the moment replayed; seeking stands it there', () => {
  const d = made({ kmh: 54, seconds: 300 });
  const p = new Playback(d, 16);
  p.seek(0, 0);
  p.play(0);
  let worst = 0;
  for (let now = 16; now < 20000; now += 16) {
    p.tick(now);
    if (!p.playing) break;
    const drawn = p.motion.at(now);
    const truth = d.at(p.t).lonLat;
    if (now > 500) worst = Math.max(worst, metresBetween(drawn.lonLat[1], drawn.lonLat[0], truth[1], truth[0]));
  }
  assert.ok(worst < 2, `${worst} m off`);
  assert.ok(!p.playing && p.t === d.duration, 'ends at the end, paused');
  p.seek(123.5, 21000);
  assert.ok(metresBetween(p.motion.at(21500).lonLat[1], 114, d.at(123.5).lonLat[1], 114) < 0.01);
});

test('a drive whose clock steps back plays from its earliest time to its latest, never backwards', () => {
  // 40 s north, then the receiver's clock steps back 15 s and runs on for 10 more points.
  const json = { name: 'x', start: '2026-12-14T08:00:00Z', t: [], lat: [], lon: [], ele: [], speed: [], course: [], segments: [0] };
  for (let i = 0; i <= 50; i++) {
    json.t.push(i <= 40 ? i : i - 15);
    json.lat.push(northOf(10 * i));
    json.lon.push(114);
    json.ele.push(null);
    json.speed.push(10);
    json.course.push(0);
  }
  const d = new DriveData(json);
  assert.equal(d.duration, 40, 'the latest time less the earliest, as the list says');
  let last = 0;
  for (let t = 0; t <= d.duration; t += 0.25) {
    const i = d.indexAt(t);
    assert.ok(i >= last, `at ${t} s the point went back from ${last} to ${i}`);
    assert.ok(Number.isFinite(d.at(t).lonLat[1]));
    last = i;
  }
  assert.equal(d.indexAt(d.duration), 50, 'the end is the last point');
});

test('times and durations are written as the list shows them', () => {
  assert.equal(localText(Date.parse('2026-12-14T16:05:03Z'), 8, true), '2026-12-15 00:05:03');
  assert.equal(localText(Date.parse('2026-12-14T16:05:03Z'), -5), '2026-12-14 11:05');
  assert.equal(durationText(3912.4), '1:05:12');
  assert.equal(durationText(null), '—');
});
