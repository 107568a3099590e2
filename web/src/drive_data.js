// A recorded drive as the page uses it, from the columns /drives/<id> sends: every point kept (the figures,
// the profile and the playback use them all), typed arrays for speed with 360,000 points.

const EARTH_M = 6371008.8;
const DEG = Math.PI / 180;

export function metresBetween(lat1, lon1, lat2, lon2) {
  const dLat = (lat2 - lat1) * DEG;
  const dLon = (lon2 - lon1) * DEG;
  const a = Math.sin(dLat / 2) ** 2 + Math.cos(lat1 * DEG) * Math.cos(lat2 * DEG) * Math.sin(dLon / 2) ** 2;
  return 2 * EARTH_M * Math.asin(Math.min(1, Math.sqrt(a)));
}

function bearing(lat1, lon1, lat2, lon2) {
  const y = Math.sin((lon2 - lon1) * DEG) * Math.cos(lat2 * DEG);
  const x = Math.cos(lat1 * DEG) * Math.sin(lat2 * DEG) - Math.sin(lat1 * DEG) * Math.cos(lat2 * DEG) * Math.cos((lon2 - lon1) * DEG);
  return ((Math.atan2(y, x) / DEG) + 360) % 360;
}

const column = (values, scale = 1) => {
  const out = new Float64Array(values.length);
  for (let i = 0; i < values.length; i++) out[i] = values[i] === null ? NaN : values[i] * scale;
  return out;
};

export class DriveData {
  // `json`: { name, start (ISO UTC or null), t, lat, lon, ele, speed (m/s), course, segments }.
  constructor(json) {
    const n = json.lat.length;
    this.name = json.name;
    this.count = n;
    // The places marked on the way: {name, lat, lon, t (seconds from the first time, or null)}.
    this.marks = (Array.isArray(json.marks) ? json.marks : []).filter((m) => m && typeof m.name === 'string' &&
      Number.isFinite(m.lat) && Number.isFinite(m.lon));
    this.startMs = json.start ? Date.parse(json.start) : NaN;  // the first time; t counts seconds from it
    // A receiver's clock may step back: the drive runs from its earliest time to its latest (as the list's
    // duration does), and a point stamped before the one ahead of it is played at that one's time, at once.
    this.t = column(json.t);
    for (let i = 1; i < n; i++) if (this.t[i] < this.t[i - 1]) this.t[i] = this.t[i - 1];
    this.lat = column(json.lat);
    this.lon = column(json.lon);
    this.ele = column(json.ele);
    this.kmh = column(json.speed, 3.6);
    this.course = column(json.course);
    this.segment = new Int32Array(n);  // which segment each point is in
    this.segmentStarts = json.segments.length ? json.segments.slice() : (n ? [0] : []);
    for (let s = 0; s < this.segmentStarts.length; s++) {
      const end = s + 1 < this.segmentStarts.length ? this.segmentStarts[s + 1] : n;
      this.segment.fill(s, this.segmentStarts[s], end);
    }
    // The distance along the drive, none across a break; a speed and a course where the file has none, from
    // the steps (the figures themselves come from Quorvane).
    this.dist = new Float64Array(n);
    this.timed = n > 0 && this.t.every((x) => Number.isFinite(x));
    for (let i = 1; i < n; i++) {
      const joined = this.segment[i] === this.segment[i - 1];
      const step = joined ? metresBetween(this.lat[i - 1], this.lon[i - 1], this.lat[i], this.lon[i]) : 0;
      this.dist[i] = this.dist[i - 1] + step;
      if (!joined) continue;
      const dt = this.t[i] - this.t[i - 1];
      if (!Number.isFinite(this.kmh[i]) && dt > 0) this.kmh[i] = (step / dt) * 3.6;
      if (!Number.isFinite(this.course[i]) && step > 0.5) this.course[i] = bearing(this.lat[i - 1], this.lon[i - 1], this.lat[i], this.lon[i]);
    }
    for (let i = 0; i < n; i++) {
      if (!Number.isFinite(this.kmh[i]) && i + 1 < n && this.segment[i + 1] === this.segment[i]) this.kmh[i] = this.kmh[i + 1];
      if (!Number.isFinite(this.course[i])) this.course[i] = i > 0 && Number.isFinite(this.course[i - 1]) ? this.course[i - 1] : NaN;
    }
    this.duration = this.timed ? this.t[n - 1] : 0;
  }

  // The last point at or before `t` seconds (0 before the first).
  indexAt(t) {
    let lo = 0;
    let hi = this.count - 1;
    if (hi < 0 || !this.timed) return 0;
    if (t >= this.t[hi]) return hi;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (this.t[mid] <= t) lo = mid;
      else hi = mid - 1;
    }
    return lo;
  }

  // Where the drive was at `t`: between its points along a segment, at the last point across a break.
  at(t) {
    const i = this.indexAt(t);
    const j = i + 1;
    let f = 0;
    if (j < this.count && this.segment[j] === this.segment[i] && this.t[j] > this.t[i]) {
      f = Math.min(1, Math.max(0, (t - this.t[i]) / (this.t[j] - this.t[i])));
    }
    const k = f > 0 ? j : i;
    const mix = (a) => (f > 0 && Number.isFinite(a[k]) && Number.isFinite(a[i]) ? a[i] + (a[k] - a[i]) * f : a[i]);
    // The pace and heading from this point to the next: how the vehicle went between them.
    let stepKmh = 0;
    let stepCourse = this.course[i];
    if (j < this.count && this.segment[j] === this.segment[i] && this.t[j] > this.t[i]) {
      const metres = this.dist[j] - this.dist[i];
      stepKmh = (metres / (this.t[j] - this.t[i])) * 3.6;
      if (metres > 0.5) stepCourse = bearing(this.lat[i], this.lon[i], this.lat[j], this.lon[j]);
    }
    return {
      index: i,
      lonLat: [mix(this.lon), mix(this.lat)],
      kmh: mix(this.kmh),
      course: this.course[f > 0.5 ? k : i],
      ele: this.ele[i],
      stepKmh,
      stepCourse,
    };
  }

  // The point nearest [lon, lat].
  nearest(lonLat) {
    const [lon, lat] = lonLat;
    const k = Math.cos(lat * DEG) ** 2;
    let best = 0;
    let bestD = Infinity;
    for (let i = 0; i < this.count; i++) {
      const dLat = this.lat[i] - lat;
      const dLon = this.lon[i] - lon;
      const d = dLat * dLat + dLon * dLon * k;
      if (d < bestD) {
        bestD = d;
        best = i;
      }
    }
    return best;
  }

  // [west, south, east, north] in degrees.
  extent() {
    let w = Infinity, s = Infinity, e = -Infinity, n = -Infinity;
    for (let i = 0; i < this.count; i++) {
      if (this.lon[i] < w) w = this.lon[i];
      if (this.lon[i] > e) e = this.lon[i];
      if (this.lat[i] < s) s = this.lat[i];
      if (this.lat[i] > n) n = this.lat[i];
    }
    return [w, s, e, n];
  }

  // The drive as drawn: runs of points of one speed class, leaving out the points that lie closer than
  // `toleranceM` to the last one kept. The class is looked at on the points kept only: a speed wavering about a
  // class's edge at 10 Hz does not cut the line into thousands of pieces. Every run is [klass, [indices]]; a
  // break ends a run.
  runs(classOf, toleranceM) {
    const out = [];
    let run = null;
    let kept = -1;
    for (let i = 0; i < this.count; i++) {
      const first = i === 0 || this.segment[i] !== this.segment[i - 1];
      const last = i === this.count - 1 || this.segment[i + 1] !== this.segment[i];
      if (first) {
        run = [classOf(this.kmh[i]), [i]];
        out.push(run);
        kept = i;
        continue;
      }
      if (this.dist[i] - this.dist[kept] < toleranceM && !last) continue;
      run[1].push(i);
      kept = i;
      const klass = classOf(this.kmh[i]);
      if (klass !== run[0] && !last) {
        run = [klass, [i]];  // the next run begins where this one ends
        out.push(run);
      }
    }
    return out.filter((r) => r[1].length > 1 || this.count === 1);
  }
}
