// The route's arithmetic, apart from the map so that it can be tested on its own. Points are
// [lon, lat, ele|null, along] as the program sends them, along in metres from the start.

// The last point at or before `doneM`, and the place at `doneM` on the segment after it.
export function splitAt(points, along, doneM) {
  let lo = 0;
  let hi = points.length - 1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (along[mid] <= doneM) lo = mid;
    else hi = mid - 1;
  }
  const a = points[lo];
  const b = points[Math.min(lo + 1, points.length - 1)];
  const span = along[Math.min(lo + 1, points.length - 1)] - along[lo];
  const f = span > 0 ? Math.min(1, Math.max(0, (doneM - along[lo]) / span)) : 0;
  return { index: lo, at: [a[0] + (b[0] - a[0]) * f, a[1] + (b[1] - a[1]) * f] };
}

// The heights of the `aheadM` metres from `doneM`, x in km from the car: null where the route has none.
export function profileAhead(points, along, doneM, aheadM) {
  const x = [];
  const y = [];
  const { index } = splitAt(points, along, doneM);
  for (let i = index; i < points.length && along[i] <= doneM + aheadM; i++) {
    if (points[i][2] === null || !Number.isFinite(points[i][2])) continue;
    x.push(Math.max(0, (along[i] - doneM) / 1000));
    y.push(points[i][2]);
  }
  return x.length >= 2 ? { x, y } : null;
}

// The climb and descent from each point to the end, summed once: what is left is read at any place.
export function climbAhead(points) {
  const n = points.length;
  const up = new Float64Array(n + 1);
  const down = new Float64Array(n + 1);
  let next = null;  // the height of the next point that has one
  for (let i = n - 1; i >= 0; i--) {
    const e = points[i][2];
    up[i] = up[i + 1];
    down[i] = down[i + 1];
    if (e === null || !Number.isFinite(e)) continue;
    if (next !== null) {
      if (next > e) up[i] += next - e;
      else down[i] += e - next;
    }
    next = e;
  }
  return {
    left(along, doneM) {
      let lo = 0;
      let hi = n - 1;
      while (lo < hi) {
        const mid = (lo + hi) >> 1;
        if (along[mid] < doneM) lo = mid + 1;
        else hi = mid;
      }
      return { up: up[lo], down: down[lo] };
    },
  };
}
