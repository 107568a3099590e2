import { test } from 'node:test';
import assert from 'node:assert/strict';
import { climbAhead, profileAhead, splitAt } from '../src/route_math.js';

// A route north along a meridian, a point every 100 m, climbing 10 m a point for 1 km then down to 0.
const points = [];
for (let i = 0; i <= 30; i++) points.push([114, 22 + i * 0.0009, i <= 10 ? i * 10 : Math.max(0, 100 - (i - 10) * 20), i * 100]);
points[25][2] = null;  // a point without a height
const along = points.map((p) => p[3]);

test('the line is split where the car is, between the points around it', () => {
  assert.deepEqual(splitAt(points, along, 0), { index: 0, at: [114, 22] });
  const mid = splitAt(points, along, 250);
  assert.equal(mid.index, 2);
  assert.ok(Math.abs(mid.at[1] - (22 + 2.5 * 0.0009)) < 1e-12);
  assert.equal(splitAt(points, along, 99999).index, 30, 'past the end: at the end');
  assert.equal(splitAt(points, along, -5).index, 0);
});

test('the profile ahead starts at the car, and the climb and descent left are the rest of the route\'s', () => {
  const p = profileAhead(points, along, 550, 1000);
  assert.equal(p.x[0], 0, 'the point just behind is drawn at the car');
  assert.ok(p.x.every((x, i) => i === 0 || x > p.x[i - 1]));
  assert.ok(p.x[p.x.length - 1] <= 1.0);
  assert.equal(profileAhead(points.map((q) => [q[0], q[1], null, q[3]]), along, 0, 1000), null, 'no heights: none');
  const climb = climbAhead(points);
  assert.deepEqual(climb.left(along, 0), { up: 100, down: 100 });
  assert.deepEqual(climb.left(along, 1000), { up: 0, down: 100 });
  assert.deepEqual(climb.left(along, 1001), { up: 0, down: 80 }, 'from the next point on');
  assert.deepEqual(climb.left(along, 3000), { up: 0, down: 0 });
});
