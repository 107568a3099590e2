// A vector map of the base map's: its tiles from Quorvane, drawn in the style beside the file, else the one for
// its schema; the night style with the night look.
import VectorTileSource from 'ol/source/VectorTile.js';
import MVT from 'ol/format/MVT.js';
import { stylefunction } from 'ol-mapbox-style';
import { mapLayerOptions } from './maps.js';
import { attributionHtml } from './attribution.js';
import { styleFor, mapFonts, backgroundOf, SOURCE } from './vectorstyle.js';

// A vector map: its tiles from Quorvane, drawn in the style beside the file, else the one for its schema.
export async function showVectorMap(base, m) {
  const options = mapLayerOptions(m);
  let ownStyle = null;
  if (m.style) {
    try {
      const answer = await fetch(`/styles/${encodeURIComponent(m.id)}`, { cache: 'no-store' });
      if (answer.ok) ownStyle = await answer.json();
    } catch (err) {
      console.error('Quorvane: the style beside the map could not be read', err);
    }
  }
  if (!base.shown || base.shown.id !== m.id) return;  // another map chosen meanwhile
  const source = new VectorTileSource({
    format: new MVT(),
    url: options.url,
    minZoom: options.minZoom,
    maxZoom: options.maxZoom,  // deeper, its deepest tiles are drawn larger
    attributions: m.attribution ? attributionHtml(m.attribution) : undefined,
    attributionsCollapsible: false,
  });
  const vector = { id: m.id, styleFile: !!m.style, night: null, schema: '', ownStyle, layers: (m.layers || []).slice() };
  // A file that does not list its layers: those of its tiles, as they come.
  source.on('tileloadend', (event) => {
    base.lastTileLoad = Date.now();
    if (base.vector !== vector || vector.schema !== 'plain') return;
    const features = event.tile.getFeatures ? event.tile.getFeatures() : [];
    let added = false;
    for (const f of features) {
      const name = f.get('layer');
      if (typeof name === 'string' && vector.layers.length < 64 && !vector.layers.includes(name)) {
        vector.layers.push(name);
        added = true;
      }
    }
    if (added) styleVectorMap(base, true);
  });
  base.vectorTiles.setSource(source);
  base.vectorTiles.setExtent(base.extent || undefined);
  base.vectorTiles.setMinZoom(options.layerMinZoom);
  base.vector = vector;
  styleVectorMap(base, true);
}

export function styleVectorMap(base, force) {
  const v = base.vector;
  if (!v || (!force && v.night === base.night)) return;
  v.night = base.night;
  const { style, schema } = styleFor({ layers: v.layers }, base.night, v.ownStyle);
  v.schema = schema;
  base.vectorTiles.setBackground(backgroundOf(style));
  try {
    stylefunction(base.vectorTiles, style, SOURCE, undefined, undefined, undefined, mapFonts);
  } catch (err) {
    console.error('Quorvane: the map style could not be used', err);
    if (v.ownStyle) {  // the user's style is at fault: the file's own schema instead
      v.ownStyle = null;
      styleVectorMap(base, true);
    }
  }
}
