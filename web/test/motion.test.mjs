import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Motion, carryOn, SLOW_KMH, TUNNEL_MS, TUNNEL_M } from '../src/motion.js';

const R = 6371008.8;
const DEG = Math.PI / 180;
const O = [114.05, 22.5];
// [lon, lat] east and north metres from O, and the metres between two places.
const at = (east, north) => [O[0] + east / (DEG * R * Math.cos(O[1] * DEG)), O[1] + north / (DEG * R)];
const metres = (a, b) => Math.hypot((a[0] - b[0]) * DEG * R * Math.cos(O[1] * DEG), (a[1] - b[1]) * DEG * R);

// A car driven along `path(seconds)` ({ east, north, course, speed m/s }), its receiver sending a fix every
// `everyMs`, each arriving `ageMs` after it was true; the drawn vehicle against the truth at each 16 ms frame.
function drive(path, { everyMs = 1000, ageMs = 30, seconds = 20, from = 0, until = Infinity } = {}) {
  const m = new Motion();
  const errors = [];
  let next = 0;
  for (let now = 0; now <= seconds * 1000; now += 16) {
    while (next + ageMs <= now) {
      if (next >= from * 1000 && next < until * 1000) {
        const p = path(next / 1000);
        m.addFix({ lon: at(p.east, p.north)[0], lat: at(p.east, p.north)[1], speedKmh: p.speed * 3.6, course: p.course,
          ageMs: now - next }, now);
      }
      next += everyMs;
    }
    const drawn = m.at(now);
    if (drawn && now >= 3000) {
      const p = path(now / 1000);
      errors.push({ now, error: metres(drawn.lonLat, at(p.east, p.north)), drawn });
    }
  }
  return { m, errors };
}
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const p95 = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length * 0.95)];

const straight = (t) => ({ east: 30 * t * Math.sin(60 * DEG), north: 30 * t * Math.cos(60 * DEG), course: 60, speed: 30 });
// A 300 m curve at 30 m/s: 5.73 degrees a second, to the right.
const curve = (t) => {
  const w = 30 / 300;
  return { east: 300 * (1 - Math.cos(w * t)), north: 300 * Math.sin(w * t), course: (w * t) / DEG, speed: 30 };
};

// North for 10 s, a quarter of a 300 m circle to the right, then east.
const bend = (t) => {
  const w = 30 / 300;
  const t1 = 10;
  const t2 = t1 + Math.PI / 2 / w;
  if (t < t1) return { east: 0, north: 30 * t, course: 0, speed: 30 };
  if (t < t2) {
    const a = w * (t - t1);
    return { east: 300 * (1 - Math.cos(a)), north: 300 + 300 * Math.sin(a), course: a / DEG, speed: 30 };
  }
  return { east: 300 + 30 * (t - t2), north: 600, course: 90, speed: 30 };
};

test('a car is drawn where it is now, on a straight and in a steady turn, at 1 Hz and at 10 Hz', () => {
  for (const everyMs of [1000, 100]) {
    for (const [name, path] of [['straight', straight], ['curve', curve], ['into and out of a curve', bend]]) {
      const e = drive(path, { everyMs, seconds: 40 }).errors.map((x) => x.error);
      assert.ok(median(e) < 0.5 && p95(e) < 1, `${name} at ${everyMs} ms: median ${median(e)}, p95 ${p95(e)}`);
    }
  }
  const p = carryOn(10, 90, 0, 0, 2);
  assert.ok(Math.abs(p.east - 20) < 1e-9 && Math.abs(p.north) < 1e-9, 'due east');
});

test('a speed change is followed, and a car that stops stays where it stopped', () => {
  // Braking at 3 m/s² from 30 m/s: stopped after 10 s, 150 m on.
  const braking = (t) => {
    const s = Math.min(t, 10);
    const d = 30 * s - 1.5 * s * s;
    return { east: d, north: 0, course: 90, speed: Math.max(0, 30 - 3 * t) };
  };
  const { errors } = drive(braking, { seconds: 14 });
  const e = errors.map((x) => x.error);
  assert.ok(p95(e) < 2, `braking: p95 ${p95(e)}`);
  const stop = carryOn(6, 90, 0, -3, 10);
  assert.ok(Math.abs(stop.east - 6) < 1e-9, `never backwards: ${stop.east}`);
});

test('carried on no further than 1.5 intervals past the newest fix, unless it is a tunnel', () => {
  const slowly = (t) => ({ east: 1.5 * t, north: 0, course: 90, speed: 1.5 });  // 5.4 km/h
  const m = new Motion();
  for (let i = 0; i < 3; i++) m.addFix({ ...lonLat(slowly(i)), speedKmh: 5.4, course: 90, ageMs: 0 }, i * 1000);
  const early = m.at(2000 + 1400);
  assert.ok(Math.abs(metres(early.lonLat, lonLat(slowly(2)).lonLat) - 1.5 * 1.4) < 0.01 && !early.estimated);
  assert.ok(m.at(2000 + 1600).estimated, 'past 1.5 intervals: a tunnel estimate');
  // A car standing in a queue: fixes wandering 3 m, courses meaningless. Nothing carried on, the course held.
  const q = new Motion();
  q.addFix({ lon: O[0], lat: O[1], speedKmh: 6, course: 80, ageMs: 0 }, 0);  // creeping up to the queue
  for (let i = 1; i < 20; i++) {
    const wander = at(3 * Math.sin(i * 2.1), 3 * Math.cos(i * 1.3));
    q.addFix({ lon: wander[0], lat: wander[1], speedKmh: 2, course: (i * 97) % 360, ageMs: 0 }, i * 1000);
    for (let f = 0; f < 1000 && i > 1; f += 100) {
      const d = q.at(i * 1000 + f);
      assert.ok(metres(d.lonLat, O) <= 3 * Math.SQRT2 + 0.01, `within what the fixes wander: ${metres(d.lonLat, O)}`);
      assert.ok(Math.abs(d.course - 80) < 1e-9 || f < 500, `the course held: ${d.course}`);
    }
  }
  assert.equal(q.at(20000).estimated, false);
  assert.ok(SLOW_KMH === 5);
});

function lonLat(p) {
  const [lon, lat] = at(p.east, p.north);
  return { lon, lat, lonLat: [lon, lat] };
}

test('through a tunnel the car goes on as an estimate for 30 s or 1 km, and rejoins without a jump', () => {
  // Fixes stop for 10 s on a straight at 30 m/s: within 15 m of the truth all along, marked as an estimate.
  const { errors } = drive(straight, { seconds: 30, until: 10 });
  const inTunnel = errors.filter((x) => x.now > 11500 && x.now < 20000);
  assert.ok(inTunnel.every((x) => x.drawn.estimated && x.error < 15), 'estimated, and close');
  const m = new Motion();
  for (let i = 0; i <= 5; i++) m.addFix({ ...lonLat(straight(i)), speedKmh: 108, course: 60, ageMs: 0 }, i * 1000);
  // 1 km at 30 m/s comes first (33 s > 30 s? no: 1 km takes 33 s, so 30 s comes first).
  const end = m.at(5000 + TUNNEL_MS + 5000);
  assert.ok(end.lost && !end.estimated, 'then it stops and the fix is lost');
  const travelled = metres(end.lonLat, lonLat(straight(5)).lonLat);
  assert.ok(Math.abs(travelled - 30 * 30) < 1, `30 s at 30 m/s: ${travelled}`);
  const fast = new Motion();
  for (let i = 0; i <= 5; i++) fast.addFix({ ...lonLat({ east: 50 * i, north: 0 }), speedKmh: 180, course: 90, ageMs: 0 }, i * 1000);
  const far = metres(fast.at(5000 + 60000).lonLat, lonLat({ east: 250, north: 0 }).lonLat);
  assert.ok(Math.abs(far - TUNNEL_M) < 1, `at 50 m/s, 1 km comes first: ${far}`);
  // A void fix starts the estimate at once.
  const v = new Motion();
  for (let i = 0; i <= 3; i++) v.addFix({ ...lonLat(straight(i)), speedKmh: 108, course: 60, ageMs: 0 }, i * 1000);
  v.addVoid(3200);
  assert.ok(v.at(3300).estimated);
  // The fix back after 10 s, 8 m off the estimate: no frame moves the car further than two frames' drive + 2 m.
  let last = v.at(13000).lonLat;
  const back = lonLat({ east: straight(13).east + 8, north: straight(13).north });
  v.addFix({ lon: back.lon, lat: back.lat, speedKmh: 108, course: 60, ageMs: 0 }, 13000);
  for (let now = 13000; now < 14000; now += 16) {
    const d = v.at(now);
    assert.ok(metres(d.lonLat, last) <= 2 * 0.016 * 30 + 2, `a jump of ${metres(d.lonLat, last)} m`);
    assert.ok(!d.estimated);
    last = d.lonLat;
  }
  assert.ok(metres(v.at(14000).lonLat, at(straight(14).east + 8, straight(14).north)) < 0.5, 'rejoined');
});

test('fixes that jump further than their speed takes them are drawn where they are, not carried on', () => {
  const m = new Motion();
  // 15 m/s said, 150 m a second went: a receiver making things up.
  for (let i = 0; i < 3; i++) m.addFix({ ...lonLat({ east: 150 * i, north: 0 }), speedKmh: 54, course: 90, ageMs: 0 }, i * 1000);
  const d = m.at(2000 + 1000);
  assert.ok(metres(d.lonLat, lonLat({ east: 300, north: 0 }).lonLat) < 0.01 && !d.estimated, 'on the newest fix');
  assert.ok(!m.at(2000 + 5000).estimated, 'and no tunnel either');
  m.place([O[0], O[1]], 45, 9000);
  assert.deepEqual(m.at(9500).lonLat, [O[0], O[1]]);
  assert.equal(m.at(9500).course, 45);
});
