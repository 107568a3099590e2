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

// A map's area in degrees (west, south, east, north), within what the view can show: across the date line its
// east edge goes on past 180, so that the area is one box. Null without usable bounds.
const MERCATOR_LAT = 85.05;
export function mapArea(m) {
  const b = Array.isArray(m.bounds) && m.bounds.length === 4 && m.bounds.every(Number.isFinite) ? m.bounds : null;
  if (!b || b[0] === b[2] || !(b[1] < b[3])) return null;
  return [b[0], Math.max(b[1], -MERCATOR_LAT), b[2] < b[0] ? b[2] + 360 : b[2], Math.min(b[3], MERCATOR_LAT)];
}

// Whether an area holds the whole of a view (its extent in degrees, in whichever copy of the world it lies).
export function areaCovers(area, view) {
  if (!area || view[1] < area[1] || view[3] > area[3]) return false;
  const width = view[2] - view[0];
  if (!(width < 360)) return false;
  const west = area[0] + ((((view[0] - area[0]) % 360) + 360) % 360);
  return west + width <= area[2];
}

// A layer's minimum zoom is exclusive (it shows only above it): a hair below the file's first level, so that the
// file is drawn at every level it has.
const FIRST_LEVEL_MARGIN = 1e-6;

// The layer of a map: its tiles from Quorvane, no deeper than the file has them (deeper, its deepest are
// enlarged), and only within its bounds, so the online tiles show around a city's map. A map across the date line
// is not held to one box (that would be one copy of the world): where it has no tiles, it draws nothing.
export function mapLayerOptions(m) {
  const area = mapArea(m);
  const minZoom = Number.isInteger(m.minZoom) ? m.minZoom : 0;
  return {
    url: `/tiles/${encodeURIComponent(m.id)}/{z}/{x}/{y}`,
    minZoom,
    layerMinZoom: minZoom - FIRST_LEVEL_MARGIN,
    maxZoom: Number.isInteger(m.maxZoom) ? m.maxZoom : 22,
    area,
    extent: area && area[2] <= 180 ? area : null,
  };
}
