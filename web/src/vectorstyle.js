// How a vector map is drawn: a style chosen by the layers the file holds (or the one the user put beside it),
// its labels in Chinese first and in the fonts this computer has, a day and a night look.
import { layers as protomapsLayers, namedFlavor } from '@protomaps/basemaps';

export const SOURCE = 'quorvane';

// What a Chinese Windows has, then what Linux and other systems have, then whatever the browser has: nothing is
// ever downloaded for a label.
export const FONT_FAMILIES = ['Microsoft YaHei', 'SimHei', 'Noto Sans CJK SC', 'WenQuanYi Zen Hei', 'sans-serif'];

const WEIGHT_OR_SLANT =
  /\s((?:(?:thin|hairline|ultra-?light|extra-?light|light|book|regular|normal|plain|roman|standard|medium|semi-?bold|demi-?bold|bold|extra-?bold|ultra-?bold|heavy|black|fat|poster)\s?)?(?:italic|oblique)?)$/i;

// A style's font stack ("Noto Sans Bold", …) as the same weight and slant in the fonts above.
const mappedFonts = new Map();
export function mapFonts(stack) {
  const first = Array.isArray(stack) && typeof stack[0] === 'string' ? stack[0] : '';
  const m = first.match(WEIGHT_OR_SLANT);
  const suffix = m && m[1].trim() ? ` ${m[1].trim()}` : '';
  let fonts = mappedFonts.get(suffix);
  if (!fonts) {
    fonts = FONT_FAMILIES.map((family) => family + suffix);
    mappedFonts.set(suffix, fonts);
  }
  return fonts;
}

// The schema of a file, from its layers' names: "protomaps" for the OpenStreetMap extracts of Protomaps
// (earth, roads, places, …), "openmaptiles" (transportation, place, …), else "plain".
export function schemaOf(layerIds) {
  const ids = new Set(Array.isArray(layerIds) ? layerIds : []);
  if (ids.has('transportation') || ids.has('transportation_name') || (ids.has('place') && ids.has('water_name'))) {
    return 'openmaptiles';
  }
  if (ids.has('roads') || ids.has('earth') || (ids.has('places') && ids.has('water'))) return 'protomaps';
  return 'plain';
}

// Chinese names first, as a Chinese reader looks for them.
export const ZH_NAME = ['coalesce', ['get', 'name:zh'], ['get', 'name:zh-Hans'], ['get', 'name']];

const PALETTES = {
  day: {
    background: '#f2efe9', land: '#e8e4dc', wood: '#c8dfb0', grass: '#d7e8c2', park: '#cfe5b4', water: '#9cc7e8',
    building: '#d9d0c9', casing: '#b9b3aa', motorway: '#e3869a', trunk: '#f2a27e', primary: '#f6c98a',
    secondary: '#f5ee9e', minor: '#ffffff', rail: '#9a9a9a', boundary: '#9e7cb5', text: '#2b2b2b',
    halo: '#ffffff', waterText: '#2d5f8f', area: '#ddd8cd', line: '#8a8a8a', point: '#5a5a5a',
  },
  night: {
    background: '#1c2029', land: '#232834', wood: '#233427', grass: '#26352a', park: '#25382b', water: '#1d3a57',
    building: '#30323a', casing: '#14161c', motorway: '#9c5a66', trunk: '#8f6450', primary: '#7d6c4f',
    secondary: '#5f5d45', minor: '#4a4f5c', rail: '#5b5e66', boundary: '#7a6690', text: '#e3e6ec',
    halo: '#1c2029', waterText: '#8fb7dc', area: '#2d323d', line: '#9298a4', point: '#b9bec8',
  },
};

const widthByZoom = (at10, at18) => ['interpolate', ['exponential', 1.6], ['zoom'], 5, 0.3, 10, at10, 18, at18];
const label = (size, color, halo, font = ['Noto Sans Regular']) => ({
  layout: { 'text-field': ZH_NAME, 'text-font': font, 'text-size': size, 'text-max-width': 8 },
  paint: { 'text-color': color, 'text-halo-color': halo, 'text-halo-width': 1.5 },
});

// The OpenMapTiles schema, as many MBTiles downloads have it: written for this page.
export function openMapTilesStyle(night) {
  const p = PALETTES[night ? 'night' : 'day'];
  const src = (layer) => ({ source: SOURCE, 'source-layer': layer });
  const roadClasses = [
    ['motorway', p.motorway, 1.8, 16], ['trunk', p.trunk, 1.6, 14], ['primary', p.primary, 1.4, 13],
    ['secondary', p.secondary, 1.1, 11], ['tertiary', p.minor, 0.9, 10],
  ];
  const known = roadClasses.map(([c]) => c);
  const layers = [
    { id: 'background', type: 'background', paint: { 'background-color': p.background } },
    { id: 'landuse', type: 'fill', ...src('landuse'), paint: { 'fill-color': p.land } },
    { id: 'landcover_wood', type: 'fill', ...src('landcover'), filter: ['==', 'class', 'wood'], paint: { 'fill-color': p.wood } },
    { id: 'landcover_other', type: 'fill', ...src('landcover'), filter: ['!=', 'class', 'wood'], paint: { 'fill-color': p.grass } },
    { id: 'park', type: 'fill', ...src('park'), paint: { 'fill-color': p.park } },
    { id: 'water', type: 'fill', ...src('water'), paint: { 'fill-color': p.water } },
    { id: 'waterway', type: 'line', ...src('waterway'), paint: { 'line-color': p.water, 'line-width': widthByZoom(1, 4) } },
    { id: 'building', type: 'fill', ...src('building'), minzoom: 14, paint: { 'fill-color': p.building } },
    { id: 'boundary', type: 'line', ...src('boundary'), filter: ['<=', 'admin_level', 4],
      paint: { 'line-color': p.boundary, 'line-width': 1, 'line-dasharray': [3, 2] } },
    { id: 'road_minor_casing', type: 'line', ...src('transportation'), filter: ['!in', 'class', ...known, 'rail', 'transit'],
      minzoom: 13, paint: { 'line-color': p.casing, 'line-width': widthByZoom(1.2, 9) } },
    { id: 'road_minor', type: 'line', ...src('transportation'), filter: ['!in', 'class', ...known, 'rail', 'transit'],
      minzoom: 13, paint: { 'line-color': p.minor, 'line-width': widthByZoom(0.8, 7.5) } },
    { id: 'rail', type: 'line', ...src('transportation'), filter: ['in', 'class', 'rail', 'transit'],
      paint: { 'line-color': p.rail, 'line-width': 1.2, 'line-dasharray': [4, 3] } },
    ...roadClasses.slice().reverse().flatMap(([c, color, w10, w18]) => [
      { id: `road_${c}_casing`, type: 'line', ...src('transportation'), filter: ['==', 'class', c],
        paint: { 'line-color': p.casing, 'line-width': widthByZoom(w10 + 1.2, w18 + 2) } },
      { id: `road_${c}`, type: 'line', ...src('transportation'), filter: ['==', 'class', c],
        paint: { 'line-color': color, 'line-width': widthByZoom(w10, w18) } },
    ]),
    { id: 'water_name', type: 'symbol', ...src('water_name'),
      ...label(13, p.waterText, p.halo, ['Noto Sans Italic']) },
    { id: 'road_name', type: 'symbol', ...src('transportation_name'), minzoom: 12,
      ...merge(label(12, p.text, p.halo), { layout: { 'symbol-placement': 'line' } }) },
    { id: 'poi', type: 'symbol', ...src('poi'), minzoom: 15, ...label(11, p.text, p.halo) },
    { id: 'place_minor', type: 'symbol', ...src('place'), filter: ['!in', 'class', 'country', 'state', 'city', 'town'],
      minzoom: 11, ...label(12, p.text, p.halo) },
    { id: 'place_town', type: 'symbol', ...src('place'), filter: ['==', 'class', 'town'], ...label(14, p.text, p.halo) },
    { id: 'place_city', type: 'symbol', ...src('place'), filter: ['in', 'class', 'city', 'state', 'country'],
      ...label(17, p.text, p.halo, ['Noto Sans Bold']) },
  ];
  return glStyle(layers);
}

function merge(a, b) {
  return { ...a, layout: { ...a.layout, ...b.layout }, paint: { ...a.paint, ...b.paint } };
}

// Any other file: every layer drawn by its geometry, and its names, so that every valid file shows something.
export function plainStyle(layerIds, night) {
  const p = PALETTES[night ? 'night' : 'day'];
  const layers = [{ id: 'background', type: 'background', paint: { 'background-color': p.background } }];
  const ids = (Array.isArray(layerIds) ? layerIds : []).filter((id) => typeof id === 'string');
  const is = (type) => ['==', '$type', type];
  for (const id of ids) {
    const src = { source: SOURCE, 'source-layer': id };
    layers.push(
      { id: `${id}:area`, type: 'fill', ...src, filter: is('Polygon'),
        paint: { 'fill-color': p.area, 'fill-outline-color': p.line } },
      { id: `${id}:line`, type: 'line', ...src, filter: is('LineString'), paint: { 'line-color': p.line, 'line-width': 1.5 } },
      { id: `${id}:point`, type: 'circle', ...src, filter: is('Point'),
        paint: { 'circle-radius': 2.5, 'circle-color': p.point } },
    );
  }
  for (const id of ids) {
    const src = { source: SOURCE, 'source-layer': id };
    layers.push(
      { id: `${id}:line-name`, type: 'symbol', ...src, filter: is('LineString'),
        ...merge(label(12, p.text, p.halo), { layout: { 'symbol-placement': 'line' } }) },
      { id: `${id}:name`, type: 'symbol', ...src, filter: ['!=', '$type', 'LineString'],
        ...merge(label(12, p.text, p.halo), { layout: { 'text-offset': [0, 0.8], 'text-anchor': 'top' } }) },
    );
  }
  return glStyle(layers);
}

// The Protomaps basemap, for the OpenStreetMap extracts made with it, in its light and dark flavours.
export function protomapsStyle(night) {
  const layers = protomapsLayers(SOURCE, namedFlavor(night ? 'dark' : 'light'), { lang: 'zh-Hans' });
  return glStyle(withChineseNames(layers));
}

// The basemap reads "name:zh-Hans"; many extracts give "name:zh" only. It takes a name without a "script"
// property for a Latin one and puts it under the Chinese name as a second line: where the two are the same (most
// places in China, in files that do not say the script), the second line is left out.
function withChineseNames(value) {
  if (Array.isArray(value)) {
    if (value.length === 7 && value[0] === 'format' && value[3] === '\n') {
      const [, first, firstStyle, , , second] = value.map(withChineseNames);
      return ['case', ['==', second, first], ['format', first, firstStyle], value.map(withChineseNames)];
    }
    if (value.length === 2 && value[0] === 'get' && value[1] === 'name:zh-Hans') {
      return ['coalesce', ['get', 'name:zh'], ['get', 'name:zh-Hans']];
    }
    if (value.length === 2 && value[0] === 'has' && value[1] === 'name:zh-Hans') {
      return ['any', ['has', 'name:zh'], ['has', 'name:zh-Hans']];
    }
    return value.map(withChineseNames);
  }
  if (value && typeof value === 'object') {
    return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, withChineseNames(v)]));
  }
  return value;
}

function glStyle(layers) {
  return { version: 8, sources: { [SOURCE]: { type: 'vector' } }, layers: readableOnly(layers) };
}

// Buildings, points of interest and house numbers cost most to draw and cannot be read from afar: below these
// zoom levels they are left out.
const READABLE_FROM = { buildings: 14, building: 14, pois: 14, poi: 14, housenumber: 16, address: 16 };
function readableOnly(layers) {
  return layers.map((l) => {
    const from = READABLE_FROM[l['source-layer']];
    return from && !(l.minzoom >= from) ? { ...l, minzoom: from } : l;
  });
}

// The style a vector map is drawn with: the user's own, else the one for its schema. The user's style is
// pointed at this file: its first vector source becomes ours, layers of other sources are dropped, and its
// sprite and glyphs are not fetched (labels use the fonts above).
export function styleFor(m, night, ownStyle) {
  if (ownStyle && typeof ownStyle === 'object' && ownStyle.version === 8 && Array.isArray(ownStyle.layers)) {
    const sources = ownStyle.sources && typeof ownStyle.sources === 'object' ? ownStyle.sources : {};
    const vector = Object.keys(sources).find((k) => sources[k] && sources[k].type === 'vector');
    if (vector) {
      const layers = ownStyle.layers
        .filter((l) => l && (l.type === 'background' || l.source === vector))
        .map((l) => (l.type === 'background' ? l : { ...l, source: SOURCE }));
      return { style: { ...ownStyle, sprite: undefined, glyphs: undefined, sources: { [SOURCE]: { type: 'vector' } },
        layers }, schema: 'own' };
    }
  }
  const schema = schemaOf(m.layers);
  const style = schema === 'protomaps' ? protomapsStyle(night)
    : schema === 'openmaptiles' ? openMapTilesStyle(night)
      : plainStyle(m.layers, night);
  return { style, schema };
}

// The colour behind everything, from the style's background layer (a plain colour only).
export function backgroundOf(style) {
  const bg = style.layers.find((l) => l.type === 'background');
  const color = bg && bg.paint && bg.paint['background-color'];
  return typeof color === 'string' ? color : undefined;
}
