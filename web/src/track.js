// The recording's points as the program numbers them. A point that cannot be drawn (not finite) is held as
// a gap, so that every later point's number still matches and is drawn; the line goes on around the gap.
export class TrackPoints {
  constructor() {
    this.entries = [];
  }

  // A snapshot's whole track; the points to draw.
  reset(points) {
    this.entries = (points || []).map(drawable);
    return this.drawn();
  }

  // Point number `index`: the point to draw, or null (a number already had, or out of turn, or a gap).
  add(index, point) {
    if (index !== this.entries.length) return null;
    const p = drawable(point);
    this.entries.push(p);
    return p;
  }

  get count() {
    return this.entries.length;
  }

  drawn() {
    return this.entries.filter(Boolean);
  }
}

function drawable(p) {
  return Array.isArray(p) && Number.isFinite(p[0]) && Number.isFinite(p[1]) ? [p[0], p[1]] : null;
}
