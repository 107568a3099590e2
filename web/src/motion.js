// Where the vehicle is now, from the fixes the receiver sent: the newest fix carried on by its age along its
// speed, course and turn rate; a fix that disagrees with what was drawn blended in over a few frames; through a
// tunnel, carried on as an estimate for a while. Times are the page's clock in ms; a fix's own time is when it
// arrived less its age, so another device's clock is never trusted.

export const SLOW_KMH = 5;             // below this the course means nothing: nothing is carried on
export const AHEAD_INTERVALS = 1.5;    // carried on no further past the newest fix (but in a tunnel)
export const TUNNEL_MS = 30000;        // an estimate through a tunnel lasts this long at most...
export const TUNNEL_M = 1000;          // ...or this far
export const BLEND_MS = 120;           // a disagreement fades with this time constant
const TURN_WINDOW_MS = 1100;           // the turn rate and the speed change from the fixes of about the last second
const EARTH_M = 6371008.8;
const DEG = Math.PI / 180;

// Metres east and north of `origin` ([lon, lat]), and back: flat over the few hundred metres this spans.
const toMetres = (origin, p) => [
  (p[0] - origin[0]) * DEG * EARTH_M * Math.cos(origin[1] * DEG),
  (p[1] - origin[1]) * DEG * EARTH_M,
];
const fromMetres = (origin, m) => [
  origin[0] + m[0] / (DEG * EARTH_M * Math.cos(origin[1] * DEG)),
  origin[1] + m[1] / (DEG * EARTH_M),
];

// The angle (degrees) to add to `from` to reach `to` the short way.
export function turnDegrees(from, to) {
  let d = (to - from) % 360;
  if (d > 180) d -= 360;
  if (d < -180) d += 360;
  return d;
}

// Where a vehicle at the origin heading `course` (degrees from north) at `speed` m/s, turning `turn` degrees a
// second and changing speed by `accel` m/s², is after `t` seconds: [east, north] in metres, and its course.
// It never goes backwards: once its speed reaches 0 it stays.
export function carryOn(speed, course, turn, accel, t) {
  let time = t;
  if (accel < 0 && speed + accel * time < 0) time = speed / -accel;  // stopped on the way
  const distance = speed * time + 0.5 * accel * time * time;
  const w = turn * DEG;
  const c0 = course * DEG;
  const c1 = c0 + w * time;
  if (Math.abs(w * time) < 1e-6) return { east: distance * Math.sin(c0), north: distance * Math.cos(c0), course: course + turn * time };
  // Along the arc: the chord of the turn made, at the mean heading (exact for a steady speed, close otherwise).
  const chord = (2 * distance / (w * time)) * Math.sin((w * time) / 2);
  const mean = (c0 + c1) / 2;
  return { east: chord * Math.sin(mean), north: chord * Math.cos(mean), course: course + turn * time };
}

export class Motion {
  constructor() {
    this.fixes = [];        // the last second or so of valid fixes: { t, lonLat, speed (m/s), course (deg or null) }
    this.heldCourse = 0;    // the last course that meant something
    this.offset = null;     // { t, east, north, course }: what was drawn less what the model says, fading
    this.lostAt = null;     // a void fix came then (the receiver lost the sky)
  }

  get newest() {
    return this.fixes.length ? this.fixes[this.fixes.length - 1] : null;
  }

  // The interval at which fixes come (ms): the median of the last few, 1000 until two have come.
  interval() {
    const f = this.fixes;
    if (f.length < 2) return 1000;
    const gaps = [];
    for (let i = 1; i < f.length; i++) gaps.push(f[i].t - f[i - 1].t);
    gaps.sort((a, b) => a - b);
    return Math.min(2000, Math.max(50, gaps[Math.floor(gaps.length / 2)]));
  }

  moving(fix = this.newest) {
    return !!fix && fix.course !== null && fix.speed * 3.6 >= SLOW_KMH;
  }

  // Whether the fixes move as their speed says: the newest two as far apart as their speed makes in the time
  // between them. A receiver whose fixes jump (or a made-up one) is drawn where it says, not carried on.
  trusted() {
    const f = this.fixes;
    if (f.length < 2) return false;
    const a = f[f.length - 2];
    const b = f[f.length - 1];
    if (!this.moving(a) || !this.moving(b)) return false;
    const expected = ((a.speed + b.speed) / 2) * ((b.t - a.t) / 1000);
    const went = Math.hypot(...toMetres(a.lonLat, b.lonLat));
    return Math.abs(went - expected) <= Math.max(5, 0.5 * expected);
  }

  // The turn rate (degrees a second) and speed change (m/s²) over the fixes of about the last second; both 0
  // where the vehicle was not moving all along.
  trend() {
    const n = this.newest;
    let first = null;
    for (const f of this.fixes) {
      if (f !== n && n.t - f.t <= TURN_WINDOW_MS && this.moving(f)) {
        first = f;
        break;
      }
    }
    if (!first || !this.moving(n) || !this.trusted()) return { turn: 0, accel: 0 };
    const seconds = (n.t - first.t) / 1000;
    return { turn: turnDegrees(first.course, n.course) / seconds, accel: (n.speed - first.speed) / seconds };
  }

  // The model's vehicle at `now`: [lon, lat], course, and whether it is a tunnel estimate or a lost fix.
  model(now) {
    const n = this.newest;
    if (!n) return null;
    const interval = this.interval();
    const moving = this.moving(n) && this.trusted();
    const age = Math.max(0, now - n.t);
    // A fix overdue by half an interval, or a void one, while moving: a tunnel.
    const tunnel = moving && (this.lostAt !== null || age > AHEAD_INTERVALS * interval);
    if (!moving) return { lonLat: n.lonLat, course: this.heldCourse, estimated: false, lost: this.lostAt !== null };
    const { turn, accel } = this.trend();
    const ahead = AHEAD_INTERVALS * interval;
    const p = carryOn(n.speed, n.course, turn, accel, Math.min(age, ahead) / 1000);
    if (!tunnel) return { lonLat: fromMetres(n.lonLat, [p.east, p.north]), course: p.course, estimated: false, lost: false };
    // Through the tunnel on from there at the speed then and the same turn rate, for 30 s or 1 km from the
    // last fix; then it stops where it got to.
    const reached = Math.min(age, ahead) / 1000;
    const speed = Math.max(0, n.speed + accel * reached);
    const limit = Math.min(TUNNEL_MS, speed > 0 ? reached * 1000 + ((TUNNEL_M - Math.hypot(p.east, p.north)) / speed) * 1000 : 0);
    const lost = age >= limit;
    const q = carryOn(speed, p.course, turn, 0, Math.max(0, Math.min(age, limit) / 1000 - reached));
    return { lonLat: fromMetres(n.lonLat, [p.east + q.east, p.north + q.north]), course: q.course, estimated: !lost, lost };
  }

  // A valid fix, told `ageMs` after its last byte was read, arriving at `now`. Unless `blend`, it is drawn where
  // it says at once (a replay's, which knows where the vehicle was).
  addFix({ lon, lat, speedKmh, course, ageMs }, now, blend = true) {
    const before = this.at(now);
    const fix = {
      t: now - Math.max(0, ageMs || 0),
      lonLat: [lon, lat],
      speed: Math.max(0, speedKmh || 0) / 3.6,
      course: Number.isFinite(course) ? course : null,
    };
    const last = this.newest;
    if (last && fix.t <= last.t) fix.t = last.t + 1;  // ages are whole milliseconds: never out of order
    this.fixes.push(fix);
    while (this.fixes.length > 2 && fix.t - this.fixes[0].t > 3 * TURN_WINDOW_MS) this.fixes.shift();
    if (this.moving(fix)) this.heldCourse = fix.course;
    this.lostAt = null;
    // What is drawn moves on from where it was: the new fix's disagreement fades over a few frames.
    const after = this.model(now);
    if (!blend) this.offset = null;
    else if (before) {
      const d = toMetres(after.lonLat, before.lonLat);
      this.offset = { t: now, east: d[0], north: d[1], course: turnDegrees(after.course, before.course) };
    }
  }

  // A void fix: the receiver has lost the sky.
  addVoid(now) {
    if (this.newest && this.lostAt === null) {
      const before = this.at(now);
      this.lostAt = now;
      const after = this.model(now);
      const d = toMetres(after.lonLat, before.lonLat);
      this.offset = { t: now, east: d[0], north: d[1], course: turnDegrees(after.course, before.course) };
    }
  }

  // What to draw at `now`: { lonLat, course, estimated, lost }, or null before any fix.
  at(now) {
    const m = this.model(now);
    if (!m || !this.offset) return m;
    const fade = Math.exp(-Math.max(0, now - this.offset.t) / BLEND_MS);
    if (fade < 1e-3) {
      this.offset = null;
      return m;
    }
    return {
      ...m,
      lonLat: fromMetres(m.lonLat, [this.offset.east * fade, this.offset.north * fade]),
      course: m.course + this.offset.course * fade,
    };
  }

  // Forgets every fix and places the vehicle standing at `lonLat` (a page that opens mid-drive: the fix the
  // program last showed, whose age it cannot know).
  place(lonLat, course, now) {
    this.fixes = [{ t: now, lonLat, speed: 0, course: null }];
    if (Number.isFinite(course)) this.heldCourse = course;
    this.offset = null;
    this.lostAt = null;
  }

  // How old the newest fix is at `now` (ms), or null.
  ageAt(now) {
    return this.newest ? now - this.newest.t : null;
  }
}
