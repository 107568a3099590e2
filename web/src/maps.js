// Which offline map the page shows, and how it is drawn.

// A map the page can draw: pictures or vector tiles, read without trouble.
export const usableMap = (m) => !!m && !m.error && (m.kind === 'raster' || m.kind === 'vector');
const usable = usableMap;

// The map a browser shows: its own last choice (by name; "online" for none), else the one Config.ini names
// (by name or file name), else none. A choice whose map is gone or cannot be read falls back the same way.
export function chooseMap(maps, stored, configured) {
  const named = (n) => maps.find((m) => usable(m) && (m.name === n || m.file === n)) || null;
  if (stored === 'online') return null;
  if (stored) {
    const m = named(stored);
    if (m) return m;
  }
  return configured ? named(configured) : null;
}

// The layer of a map: its tiles from Quorvane, no deeper than the file has them (deeper, its deepest are
// enlarged), and only within its bounds, so the online tiles show around a city's map.
export function mapLayerOptions(m) {
  const b = Array.isArray(m.bounds) && m.bounds.length === 4 ? m.bounds : null;
  return {
    url: `/tiles/${encodeURIComponent(m.id)}/{z}/{x}/{y}`,
    minZoom: Number.isInteger(m.minZoom) ? m.minZoom : 0,
    maxZoom: Number.isInteger(m.maxZoom) ? m.maxZoom : 22,
    extent: b && b[0] < b[2] && b[1] < b[3] ? [b[0], Math.max(b[1], -85.05), b[2], Math.min(b[3], 85.05)] : null,
  };
}
