// Quorvane's map page: follows the vehicle from the program's live event stream.
import 'ol/ol.css';
import './style.css';
import Map from 'ol/Map.js';
import View from 'ol/View.js';
import Feature from 'ol/Feature.js';
import Point from 'ol/geom/Point.js';
import LineString from 'ol/geom/LineString.js';
import TileLayer from 'ol/layer/Tile.js';
import VectorLayer from 'ol/layer/Vector.js';
import VectorTileLayer from 'ol/layer/VectorTile.js';
import VectorSource from 'ol/source/Vector.js';
import VectorTileSource from 'ol/source/VectorTile.js';
import XYZ from 'ol/source/XYZ.js';
import MVT from 'ol/format/MVT.js';
import { stylefunction } from 'ol-mapbox-style';
import TileState from 'ol/TileState.js';
import { Icon, Stroke, Style } from 'ol/style.js';
import { fromLonLat, toLonLat, getPointResolution, transformExtent } from 'ol/proj.js';
import { defaults as defaultControls, ScaleLine } from 'ol/control.js';
import { wgs84ToGcj02, gcj02ToWgs84, groundWidthForEyeHigh, shortTurn, isNight } from './geo.js';
import { Motion } from './motion.js';
import { attributionHtml } from './attribution.js';
import { TrackPoints } from './track.js';
import { areaCovers, chooseMap, mapLayerOptions, usableMap } from './maps.js';
import { styleFor, mapFonts, backgroundOf, SOURCE } from './vectorstyle.js';
import NoSleep from 'nosleep.js';
import { Review } from './review.js';
import { distanceText, durationText, speedText } from './drives.js';

const $ = (id) => document.getElementById(id);

// What the page needs of the browser; without it the page's notice stays.
function supported() {
  return !!(window.EventSource && window.requestAnimationFrame && window.Promise && window.CSS && CSS.supports &&
    CSS.supports('display', 'grid') && document.createElement('canvas').getContext);
}

const DEG = Math.PI / 180;
// "?zoom=exact": follow at the very ground width Google Earth shows, between tile levels (tiles resampled).
const EXACT_ZOOM = new URLSearchParams(window.location.search).get('zoom') === 'exact';
const ROTATION_SETTLE_MS = 250;  // the view turns towards its heading with this time constant
const TILE_NOTE_MS = 30000;      // a tile error this recent, with none loaded since, shows the note
const TILE_RETRY_MS = 15000;     // a tile that failed is asked for again this much later
const TILE_NOTE = '地图瓦片无法加载（可能没有网络）';
const ADD_MAPS = '，可在设置中添加离线地图';
// The program sends a beat a second: two missed, and the computer is taken for lost (its network gone, or asleep).
const LOST_MS = 2200;

const state = {
  datum: 'WGS84',       // of what is drawn on top: the offline map shown, else the online tiles
  onlineDatum: 'WGS84',
  tileUrl: '',
  maps: [],             // as /maps lists them
  mapsKnown: false,     // the list read once (or failed): until then no online tile is asked for
  map: null,            // the offline map shown, or null for the online tiles
  mapExtent: null,      // the extent its layer is held to, in the view's projection; null for none
  mapArea: null,        // its bounds in degrees (east past 180 across the date line); null where it has none
  mapMinZoom: 0,
  preferredMap: '',     // Config.ini's [Web] Map
  nightSetting: 'off',  // Config.ini's [Web] Night: "auto", "on" or "off"
  nightChoice: null,    // the page's switch, once used: true or false
  night: false,
  vector: null,         // the vector map drawn: { id, styleFile, night, schema, ownStyle, layers }
  following: true,
  panelLocked: null,
  headingUp: false,
  eyeHigh: 0,
  lastSeq: -1,
  lastFix: null,
  connected: false,
  tileErrors: 0,
  lastTileError: 0,
  lastTileLoad: 0,
  motion: new Motion(),  // the vehicle as it moves now, from each fix as soon as it was whole
  motionSeen: false,     // the program tells each fix as it comes (else the cycle's fixes place the vehicle)
  liveSpeed: null,       // the newest fix's speed, km/h
  estimated: false,      // the vehicle drawn is a tunnel estimate
  fixAgeMs: null,        // how old the newest fix was at the last frame
  drawn: null,  // the drawn vehicle, WGS-84 [lon, lat]
  drawnCourse: 0,
  track: new TrackPoints(),  // WGS-84 [lon, lat] of the recording, numbered as the program numbers them
  latencies: [],
  lastFrame: 0,
  lastHeard: 0,  // performance.now() of the stream's last message
  lost: false,   // nothing heard for LOST_MS: the arrow is grey
};

// Drawn coordinates: in the tiles' datum, in the view's projection.
const toMap = (lonLat) => fromLonLat(state.datum === 'GCJ02' ? wgs84ToGcj02(lonLat[0], lonLat[1]) : lonLat);
function fromMap(coordinate) {
  const [lon, lat] = toLonLat(coordinate);
  return state.datum === 'GCJ02' ? gcj02ToWgs84(lon, lat) : [lon, lat];
}

const arrow =
  'data:image/svg+xml;utf8,' +
  encodeURIComponent(
    "<svg xmlns='http://www.w3.org/2000/svg' width='36' height='36' viewBox='0 0 36 36'>" +
      "<path d='M18 2 L32 32 L18 24 L4 32 Z' fill='#e00000' stroke='#ffffff' stroke-width='2.5' " +
      "stroke-linejoin='round'/></svg>",
  );
const vehicleStyle = new Style({ image: new Icon({ src: arrow, anchor: [0.5, 0.6], rotateWithView: true }) });
// Through a tunnel, where the vehicle is only reckoned: the same arrow, hollow.
const hollowArrow =
  'data:image/svg+xml;utf8,' +
  encodeURIComponent(
    "<svg xmlns='http://www.w3.org/2000/svg' width='36' height='36' viewBox='0 0 36 36'>" +
      "<path d='M18 2 L32 32 L18 24 L4 32 Z' fill='#ffffff' fill-opacity='0.35' stroke='#e00000' stroke-width='3' " +
      "stroke-linejoin='round'/></svg>",
  );
const estimateStyle = new Style({ image: new Icon({ src: hollowArrow, anchor: [0.5, 0.6], rotateWithView: true }) });
// The computer lost: where the vehicle was last known, in grey.
const greyArrow =
  'data:image/svg+xml;utf8,' +
  encodeURIComponent(
    "<svg xmlns='http://www.w3.org/2000/svg' width='36' height='36' viewBox='0 0 36 36'>" +
      "<path d='M18 2 L32 32 L18 24 L4 32 Z' fill='#8a8a8a' stroke='#ffffff' stroke-width='2.5' " +
      "stroke-linejoin='round'/></svg>",
  );
const lostStyle = new Style({ image: new Icon({ src: greyArrow, anchor: [0.5, 0.6], rotateWithView: true }) });
const arrowStyles = [vehicleStyle, estimateStyle, lostStyle];
const vehicle = new Feature();
vehicle.setStyle(vehicleStyle);
const trackLine = new Feature(new LineString([]));
// Yellow, as Google Earth draws the recording.
trackLine.setStyle([
  new Style({ stroke: new Stroke({ color: 'rgba(0,0,0,0.35)', width: 7 }) }),
  new Style({ stroke: new Stroke({ color: '#ffff00', width: 4 }) }),
]);

const tiles = new TileLayer({ className: 'qv-raster', visible: false });  // shown once the maps are known
const fileTiles = new TileLayer({ visible: false, className: 'qv-raster' });  // an offline map, over the online tiles where it has none
// A vector map: lines and areas drawn into its tiles, labels drawn upright each frame and kept from overlapping.
const vectorTiles = new VectorTileLayer({ visible: false, declutter: true, renderMode: 'hybrid' });
// Free rotation: the turn towards a heading is made of small steps, which a snap to north would undo.
const view = new View({ center: fromLonLat([105, 35]), zoom: 4, maxZoom: 22, constrainRotation: false });
const map = new Map({
  target: 'map',
  layers: [
    tiles,
    fileTiles,
    vectorTiles,
    new VectorLayer({ source: new VectorSource({ features: [trackLine] }), updateWhileAnimating: true,
      updateWhileInteracting: true }),
    new VectorLayer({ source: new VectorSource({ features: [vehicle] }), updateWhileAnimating: true,
      updateWhileInteracting: true }),
  ],
  view,
  controls: defaultControls({ rotate: false, attributionOptions: { collapsible: false } }).extend([
    new ScaleLine({ units: 'metric' }),
  ]),
});

// A recorded drive looked at instead of the live one (行程).
const review = new Review({
  map, view, toMap: (p) => toMap(p), fromMap: (c) => fromMap(c),
  onChange: (active) => {
    if (active) {
      setFollowing(false);
      return;
    }
    // Back to the live drive: the vehicle where it is now, followed as the panel says.
    state.drawn = state.motion.newest ? state.motion.at(performance.now()).lonLat : null;
    if (!state.drawn) vehicle.setGeometry(undefined);
    setFollowing(state.panelLocked !== false);
    if (state.drawn) view.setCenter(toMap(state.drawn));
    zoomToEyeHigh();
    if (state.lastFix) showHud(state.lastFix);
  },
});
for (const [i, layer] of review.driveView.layers().entries()) map.getLayers().insertAt(4 + i, layer);

function setTiles(settings) {
  const datum = settings.datum === 'GCJ02' ? 'GCJ02' : 'WGS84';
  if (typeof settings.map === 'string' && settings.map !== state.preferredMap) {
    state.preferredMap = settings.map;
    showChosenMap();
  }
  if (['auto', 'on', 'off'].includes(settings.night) && settings.night !== state.nightSetting) {
    state.nightSetting = settings.night;
    updateNight();
  }
  if (settings.tileUrl === state.tileUrl && datum === state.onlineDatum) return;
  state.tileUrl = settings.tileUrl;
  state.onlineDatum = datum;
  const source = new XYZ({
    url: settings.tileUrl,
    attributions: settings.attribution ? attributionHtml(settings.attribution) : undefined,
    attributionsCollapsible: false,
    maxZoom: settings.maxZoom || 19,
  });
  source.on('tileloaderror', (event) => {
    state.tileErrors += 1;
    state.lastTileError = Date.now();
    // The network comes back: a tile that failed is asked for again a while later, as long as it is wanted.
    const tile = event.tile;
    setTimeout(() => {
      if (tiles.getSource() === source && tile.getState() === TileState.ERROR) tile.load();
    }, TILE_RETRY_MS);
  });
  source.on('tileloadend', () => {
    state.lastTileLoad = Date.now();
  });
  tiles.setSource(source);
  setDatum(state.map ? state.map.datum : datum);
}

// The vehicle and the track drawn in the datum of the tiles on top.
function setDatum(datum) {
  state.datum = datum === 'GCJ02' ? 'GCJ02' : 'WGS84';
  redrawTrack();
  review.redraw();
  // A vehicle standing still is drawn where the new tiles put it, not left where the old ones did.
  if (state.drawn && vehicle.getGeometry()) vehicle.getGeometry().setCoordinates(toMap(state.drawn));
}

// The offline maps: listed again each time the switcher is opened, so a file added meanwhile shows.
const MAP_CHOICE = 'quorvane.map';
async function loadMaps() {
  try {
    const answer = await fetch('/maps', { cache: 'no-store' });
    if (answer.ok) state.maps = await answer.json();
  } catch (err) {
    console.error('Quorvane: the maps could not be listed', err);
  }
  state.mapsKnown = true;
  showOnlineWhereWanted();
  fillSwitcher();
  showChosenMap();
}

function storedChoice() {
  try {
    return window.localStorage.getItem(MAP_CHOICE);
  } catch {
    return null;  // storage turned off: Config.ini's choice
  }
}

function fillSwitcher() {
  const select = $('mapchoice');
  const options = [new Option('在线地图', 'online')];
  for (const m of state.maps) {
    const usable = usableMap(m);
    const option = new Option(usable ? m.name : `${m.name}（${m.error || '无法显示'}）`, m.id);
    option.disabled = !usable;
    options.push(option);
  }
  select.replaceChildren(...options);
  $('maps').hidden = false;
  select.value = state.map ? state.map.id : 'online';
}

function showChosenMap() {
  const chosen = chooseMap(state.maps, storedChoice(), state.preferredMap);
  // The same map as before is left as it is drawn, unless a style was put beside it (or taken away) meanwhile.
  const drawnAlready = !chosen || (chosen.kind === 'vector'
    ? state.vector && state.vector.id === chosen.id && state.vector.styleFile === !!chosen.style
    : fileTiles.getSource());
  const same = (chosen ? chosen.id : null) === (state.map ? state.map.id : null) && drawnAlready;
  state.map = chosen;
  const chosenOptions = chosen ? mapLayerOptions(chosen) : null;
  state.mapMinZoom = chosenOptions ? chosenOptions.minZoom : 0;
  state.mapExtent = chosenOptions && chosenOptions.extent  // in the view's projection, as layers take it
    ? transformExtent(chosenOptions.extent, 'EPSG:4326', 'EPSG:3857') : null;
  state.mapArea = chosenOptions ? chosenOptions.area : null;
  $('mapchoice').value = chosen ? chosen.id : 'online';
  if (!same && chosen && chosen.kind === 'vector') showVectorMap(chosen);
  if (!same && chosen && chosen.kind !== 'vector') {
    const options = mapLayerOptions(chosen);
    fileTiles.setSource(new XYZ({
      url: options.url,
      maxZoom: options.maxZoom,
      minZoom: options.minZoom,
      attributions: chosen.attribution ? attributionHtml(chosen.attribution) : undefined,
      attributionsCollapsible: false,
    }));
    fileTiles.setExtent(state.mapExtent || undefined);
    fileTiles.setMinZoom(options.layerMinZoom);
  }
  fileTiles.setVisible(!!chosen && chosen.kind !== 'vector');
  if (!same && chosen && !state.drawn) showWholeMap(chosen);
  showOnlineWhereWanted();
  vectorTiles.setVisible(!!chosen && chosen.kind === 'vector');
  if (!chosen || chosen.kind !== 'vector') state.vector = null;
  const datum = chosen ? chosen.datum : state.onlineDatum;
  if (!same || datum !== state.datum) setDatum(datum);
}

// Before the first fix, the page shows the map file chosen: all of it, at a level the file has.
function showWholeMap(m) {
  const options = mapLayerOptions(m);
  const size = map.getSize();
  if (state.mapArea && size) {
    view.fit(transformExtent(state.mapArea, 'EPSG:4326', 'EPSG:3857'), { size, maxZoom: options.maxZoom });
  }
  if (view.getZoom() < options.minZoom) view.setZoom(options.minZoom);
}

// A vector map: its tiles from Quorvane, drawn in the style beside the file, else the one for its schema.
async function showVectorMap(m) {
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
  if (!state.map || state.map.id !== m.id) return;  // another map chosen meanwhile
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
    state.lastTileLoad = Date.now();
    if (state.vector !== vector || vector.schema !== 'plain') return;
    const features = event.tile.getFeatures ? event.tile.getFeatures() : [];
    let added = false;
    for (const f of features) {
      const name = f.get('layer');
      if (typeof name === 'string' && vector.layers.length < 64 && !vector.layers.includes(name)) {
        vector.layers.push(name);
        added = true;
      }
    }
    if (added) styleVectorMap(true);
  });
  vectorTiles.setSource(source);
  vectorTiles.setExtent(state.mapExtent || undefined);
  vectorTiles.setMinZoom(options.layerMinZoom);
  state.vector = vector;
  styleVectorMap(true);
}

function styleVectorMap(force) {
  const v = state.vector;
  if (!v || (!force && v.night === state.night)) return;
  v.night = state.night;
  const { style, schema } = styleFor({ layers: v.layers }, state.night, v.ownStyle);
  v.schema = schema;
  vectorTiles.setBackground(backgroundOf(style));
  try {
    stylefunction(vectorTiles, style, SOURCE, undefined, undefined, undefined, mapFonts);
  } catch (err) {
    console.error('Quorvane: the map style could not be used', err);
    if (v.ownStyle) {  // the user's style is at fault: the file's own schema instead
      v.ownStyle = null;
      styleVectorMap(true);
    }
  }
}

// Night: the page's switch once used, else Config.ini's choice, "auto" following sunset and sunrise where the
// vehicle is.
function updateNight() {
  let night = state.nightSetting === 'on';
  if (state.nightSetting === 'auto') {
    const at = state.drawn || (state.lastFix && state.lastFix.valid ? [state.lastFix.lon, state.lastFix.lat] : null);
    night = at ? isNight(at[1], at[0], new Date()) : state.night;
  }
  if (state.nightChoice !== null) night = state.nightChoice;
  if (night !== state.night) {
    state.night = night;
    document.body.classList.toggle('night', night);
  }
  $('night').checked = state.night;
  styleVectorMap(false);
}

function onMapChoice() {
  const id = $('mapchoice').value;
  const m = state.maps.find((x) => x.id === id);
  try {
    window.localStorage.setItem(MAP_CHOICE, m ? m.name : 'online');  // kept in this browser, by name
  } catch {
    // without storage the choice holds for this page only
  }
  showChosenMap();
}

function redrawTrack() {
  trackLine.getGeometry().setCoordinates(state.track.drawn().map(toMap));
}

// The page's zoom follows the panel's height: the ground width Google Earth shows from there, at the
// nearest whole tile level, so that tiles are drawn one to one (sharp, and not resampled every frame).
function zoomToEyeHigh() {
  const size = map.getSize();
  if (!size || !state.eyeHigh) return;
  const at = state.drawn ? toMap(state.drawn) : view.getCenter();
  const groundPerPixel = groundWidthForEyeHigh(state.eyeHigh) / size[0];
  const resolution = groundPerPixel / getPointResolution('EPSG:3857', 1, at);
  if (EXACT_ZOOM) return view.setResolution(resolution);
  const zoom = view.getZoomForResolution(resolution);
  if (Number.isFinite(zoom)) view.setZoom(Math.round(zoom));
}

function text(id, value) {
  const el = $(id);
  if (el.textContent !== value) el.textContent = value;
}

const RECEIVER = { '-1': '未连接接收机', 0: '等待定位', 1: '已定位' };

// A speed as the panel writes it: one decimal, no "-0.0".
const oneDecimal = (kmh) => (Math.round(kmh * 10) / 10 + 0).toFixed(1);

function showHud(fix) {
  const t = fix.texts || {};
  $('hud').hidden = false;
  // The newest fix's speed once fixes come as they are whole; the cycle's until then.
  const speed = state.motionSeen && state.liveSpeed !== null ? oneDecimal(state.liveSpeed)
    : (t.lblSpeed || '').replace(/km\/h$/, '');
  if (!review.active) text('speed', fix.valid && speed ? speed : '--');  // a replay tells its own
  $('weak').hidden = fix.valid;
  text('time', t.lblTime || '');
  text('high', fix.valid ? t.lblHigh || '' : '');
  const pdop = (t.lblAzimuth || '').replace(/^.*:\s*/, '');
  text('pdop', fix.valid ? pdop : '');
  $('pdop').className = fix.valid && fix.pdop > 6.0 ? 'bad' : '';
  text('lat', fix.valid ? t.lblLatitude || '' : '');
  text('lon', fix.valid ? t.lblLongitude || '' : '');
  text('receiver', RECEIVER[fix.receiver.state] || '');
  text('hint', fix.receiver.hint || '');
  $('rec').hidden = !fix.recording.on;
  text('rec', `● 记录轨迹 ${fix.recording.points} 点`);
  // The trip computer: the recording's figures so far, as the drives list will give them.
  const trip = fix.trip;
  $('trip').hidden = !trip;
  if (trip) {
    text('tripdistance', distanceText(trip.distanceM));
    text('tripmoving', durationText(trip.movingS));
    text('tripaverage', speedText(trip.averageKmh));
    text('triptop', speedText(trip.topKmh));
  }
}

function onFix(fix, jump) {
  const now = performance.now();
  if (typeof fix.at === 'number') {
    state.latencies.push(Date.now() - fix.at);
    if (state.latencies.length > 64) state.latencies.shift();
  }
  state.lastFix = fix;
  showHud(fix);
  // The panel's buttons: a change of its lock follows (or frees) the page too.
  if (fix.view.locked !== state.panelLocked) {
    state.panelLocked = fix.view.locked;
    setFollowing(fix.view.locked);
  }
  state.headingUp = !fix.view.northUp;
  if (fix.view.eyeHigh !== state.eyeHigh) {
    state.eyeHigh = fix.view.eyeHigh;
    if (state.drawn) zoomToEyeHigh();  // before the first fix, the zoom waits for where to zoom in
  }
  // The same fix told again (a button pressed) moves nothing.
  if (fix.seq === state.lastSeq && !jump) return;
  state.lastSeq = fix.seq;
  if (!fix.valid || !Number.isFinite(fix.lat) || !Number.isFinite(fix.lon)) return;
  if (state.nightSetting === 'auto' && state.nightChoice === null) updateNight();
  // The vehicle moves with the fixes told as they come; the cycle's place it where those do not come (and on
  // a page opened mid-drive, until they do).
  if (jump || !state.motionSeen) {
    state.motion.place([fix.lon, fix.lat], Number.isFinite(fix.course) ? fix.course : undefined, now);
    placed();
  }
}

// Each fix as soon as its sentence was whole, with its age then: the vehicle drawn where it is now.
function onMotion(m) {
  const now = performance.now();
  state.motionSeen = true;
  if (!m.valid || !Number.isFinite(m.lat) || !Number.isFinite(m.lon)) {
    state.motion.addVoid(now);
    return;
  }
  state.liveSpeed = Number.isFinite(m.speedKmh) ? m.speedKmh : null;
  if (state.lastFix && state.lastFix.valid && !review.active) text('speed', oneDecimal(state.liveSpeed || 0));
  state.motion.addFix({ lon: m.lon, lat: m.lat, speedKmh: m.speedKmh, course: m.course, ageMs: m.ageMs }, now);
  placed();
}

// The first place the vehicle is known: centred there before the page zooms in, so the view never stops,
// close up, over where the vehicle is not.
function placed() {
  if (state.drawn) return;
  const at = state.motion.at(performance.now());
  state.drawn = at.lonLat;
  state.drawnCourse = at.course * DEG;
  if (state.following) view.setCenter(toMap(at.lonLat));
  zoomToEyeHigh();
}

function setFollowing(on) {
  state.following = on;
  $('follow').hidden = on;
}

// Each frame sets only what changed: a page whose vehicle stands still draws nothing, so a few pages open
// side by side leave the browser idle between fixes.
function frame(now) {
  // Looking back at a drive, the vehicle is the replayed one; the live position is a grey dot meanwhile.
  const live = review.active ? state.motion.newest && state.motion.at(now) : null;
  review.frame(now, live ? live.lonLat : null);
  const drawn = review.active ? review.motion.at(now) : state.drawn ? state.motion.at(now) : null;
  if (drawn) {
    const course = drawn.course * DEG;
    const at = toMap(drawn.lonLat);
    const point = vehicle.getGeometry();
    if (!point) vehicle.setGeometry(new Point(at));
    else if (!state.drawn || drawn.lonLat[0] !== state.drawn[0] || drawn.lonLat[1] !== state.drawn[1]) point.setCoordinates(at);
    if (drawn.estimated !== state.estimated) {
      state.estimated = drawn.estimated;
      $('estimate').hidden = !drawn.estimated;
    }
    const style = state.lost && !review.active ? lostStyle : drawn.estimated ? estimateStyle : vehicleStyle;
    if (vehicle.getStyle() !== style) vehicle.setStyle(style);
    if (course !== state.drawnCourse || !point) {
      for (const s of arrowStyles) s.getImage().setRotation(course);
      vehicle.changed();
    }
    state.drawn = drawn.lonLat;
    state.drawnCourse = course;
    if (!review.active) state.fixAgeMs = state.motion.ageAt(now);
    if (state.following && !view.getAnimating()) follow(at, now);
  }
  // The online tiles failing matter where no offline map is shown; with no map file, the note says where to
  // add one.
  const failing = !state.map && state.lastTileError > state.lastTileLoad &&
    Date.now() - state.lastTileError < TILE_NOTE_MS;
  if ($('tilenote').hidden === failing) $('tilenote').hidden = !failing;
  const noFiles = !state.maps.some(usableMap);
  text('tilenote', TILE_NOTE + (noFiles ? ADD_MAPS : ''));
  state.lastFrame = now;
  requestAnimationFrame(frame);
}

// The online tiles only where the offline map shown does not cover the view: a map file that does is all the
// page asks for, so nothing is fetched from the internet while it is shown.
function showOnlineWhereWanted() {
  const online = onlineWanted();
  if (tiles.getVisible() !== online) tiles.setVisible(online);
}

function onlineWanted() {
  if (!state.mapsKnown) return false;
  if (!state.map) return true;
  if (!state.drawn) return false;  // before the first fix the map file is shown alone
  const size = map.getSize();
  if (!size || view.getZoom() < state.mapMinZoom) return true;
  // A file without bounds may hold tiles anywhere, or not: the online tiles lie beneath it.
  return !areaCovers(state.mapArea, transformExtent(view.calculateExtent(size), 'EPSG:3857', 'EPSG:4326'));
}

function follow(at, now) {
  const dt = state.lastFrame ? Math.min(now - state.lastFrame, 1000) : 16;
  const target = state.headingUp ? -state.drawnCourse : 0;
  const rotation = view.getRotation();
  const turn = shortTurn(rotation, target);
  if (turn !== 0) view.setRotation(Math.abs(turn) < 1e-4 ? target : rotation + turn * Math.min(1, dt / ROTATION_SETTLE_MS));
  let center = at;
  if (state.headingUp) {
    // The vehicle in the lower third: the centre lies ahead of it by a sixth of the height.
    const size = map.getSize();
    const ahead = size ? (size[1] / 6) * view.getResolution() : 0;
    center = [at[0] + ahead * Math.sin(state.drawnCourse), at[1] + ahead * Math.cos(state.drawnCourse)];
  }
  const current = view.getCenter();
  if (!current || current[0] !== center[0] || current[1] !== center[1]) view.setCenter(center);
}

function onSnapshot(snapshot) {
  if (snapshot.settings) setTiles(snapshot.settings);
  state.track.reset(snapshot.track);
  redrawTrack();
  if (snapshot.fix) onFix(snapshot.fix, true);
}

function onPoint(message) {
  // A point already had (told again after a reconnect) is not drawn twice.
  const p = state.track.add(message.index, message.point);
  if (p) trackLine.getGeometry().appendCoordinate(toMap(p));
}

let source = null;
function connect() {
  source = new EventSource('/events');
  const handle = (fn) => (e) => {
    heard();
    try {
      fn(JSON.parse(e.data));
    } catch (err) {
      console.error('Quorvane: an event could not be read', err);
    }
  };
  source.addEventListener('snapshot', handle(onSnapshot));
  source.addEventListener('point', handle(onPoint));
  source.addEventListener('fix', handle((fix) => onFix(fix, false)));
  source.addEventListener('motion', handle(onMotion));
  source.addEventListener('beat', heard);
  source.onopen = heard;
  const mine = source;
  source.onerror = () => {
    if (mine !== source) return;
    state.connected = false;
    $('banner').hidden = false;
    // The browser retries by itself unless the answer was not a stream; then the page tries again, or, no
    // longer let in (a device removed on the computer), shows the pairing page.
    if (source.readyState === EventSource.CLOSED) {
      source.close();
      fetch('/events', { method: 'HEAD' })
        .then((r) => { if (r.status === 401) location.reload(); })
        .catch(() => {});
      setTimeout(() => { if (mine === source) connect(); }, 2000);
    }
  };
}

function heard() {
  state.lastHeard = performance.now();
  if (!state.connected || state.lost) {
    state.connected = true;
    state.lost = false;
    $('banner').hidden = true;
  }
}

// A stream that falls silent stays open in the browser until the network gives up on it, minutes later: the
// page lets it go itself and connects anew, as often as the computer stays lost.
function watchConnection() {
  const now = performance.now();
  if (!state.lastHeard || now - state.lastHeard < LOST_MS) return;
  state.lost = true;
  state.connected = false;
  $('banner').hidden = false;
  state.lastHeard = now;
  source.close();
  connect();
}

// For the dashboard: the whole screen, kept awake while the page is shown. A page on a network address is not a
// secure context, where the browser's own wake lock is missing: NoSleep plays a silent video instead. Both
// need the user's touch.
const noSleep = new NoSleep();
function keepAwake() {
  if (noSleep.isEnabled) return;
  Promise.resolve(noSleep.enable()).catch(() => {});
}
function toggleFullscreen() {
  keepAwake();
  if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
  else document.documentElement.requestFullscreen({ navigationUI: 'hide' }).catch(() => {});
}

function lonLat(p) {
  return p ? [p[0], p[1]] : null;
}

// For tests and for scripts: a read-only view of what the page shows.
const status = Object.freeze({
  get center() { return lonLat(fromMap(view.getCenter())); },
  // The newest fix (where the receiver said the vehicle was), WGS-84.
  get vehicle() { return state.motion.newest ? lonLat(state.motion.newest.lonLat) : null; },
  // Where the arrowhead is drawn, told back in WGS-84: the vehicle, unless the drawing is stale.
  get vehicleDrawn() { return vehicle.getGeometry() ? lonLat(fromMap(vehicle.getGeometry().getCoordinates())) : null; },
  // True while the vehicle drawn is reckoned through a tunnel, not told by the receiver.
  get estimated() { return state.estimated; },
  // How old the newest fix was when the last frame was drawn (ms, by the ages the program told).
  get fixAgeMs() { return state.fixAgeMs; },
  get zoom() { return view.getZoom(); },
  get rotation() { return (view.getRotation() / DEG) % 360; },
  get metresPerPixel() { return view.getResolution() * getPointResolution('EPSG:3857', 1, view.getCenter()); },
  get following() { return state.following; },
  get headingUp() { return state.headingUp; },
  get trackPoints() { return state.track.count; },
  get lastFix() { return state.lastFix ? JSON.parse(JSON.stringify(state.lastFix)) : null; },
  get connected() { return state.connected; },
  // Nothing heard from the computer for over two seconds.
  get lost() { return state.lost; },
  get awake() { return noSleep.isEnabled; },
  get tileErrors() { return state.tileErrors; },
  get latenciesMs() { return state.latencies.slice(); },
  get map() { return state.map ? { id: state.map.id, name: state.map.name } : 'online'; },
  get maps() { return JSON.parse(JSON.stringify(state.maps)); },
  // When the map last had every tile it wanted drawn (performance.now(), ms), for measurements.
  get renderedAt() { return state.renderedAt || 0; },
  // Drawn whole and nothing drawn since for this long (ms): what the screen shows is all there is to see.
  get stillFor() {
    return state.renderedAt && state.renderedAt >= state.lastRender ? performance.now() - state.renderedAt : 0;
  },
  get night() { return state.night; },
  // Where a place (WGS-84) is drawn in the page, in CSS pixels from the map's top left.
  pixelAt(lon, lat) { return map.getPixelFromCoordinate(toMap([lon, lat])); },
  // 行程: the drives as listed, the drive shown and its playback, and the trip computer of the recording.
  get drives() { return review.panel.shown(); },
  get replay() { return review.replayStatus(); },
  get driveShown() { return review.shownStatus(); },
  get trip() { return state.lastFix && state.lastFix.trip ? { ...state.lastFix.trip } : null; },
  showDrive(name) { return review.showDrive(name); },
  seek(isoTime) { review.seek(isoTime); },
  play(speed) { review.play(speed); },
  pause() { review.pause(); },
  live() { review.live(); },
  // The vector map's style: which (the schema's, or the file's own) and for how many layers.
  get vectorStyle() { return state.vector ? { schema: state.vector.schema, layers: state.vector.layers.slice() } : null; },
});

function start() {
  if (!supported()) return;
  $('unsupported').hidden = true;
  Object.defineProperty(window, 'quorvane', { value: status, writable: false, configurable: false });
  // The pairing secret a QR code brought is not left in the address bar, nor in the history.
  if (location.hash.includes('pair=')) history.replaceState(null, '', location.pathname);
  $('fullscreen').hidden = !document.fullscreenEnabled;
  $('fullscreen').addEventListener('click', toggleFullscreen);
  document.addEventListener('fullscreenchange', () => {
    $('fullscreen').textContent = document.fullscreenElement ? '退出全屏' : '全屏';
  });
  document.addEventListener('pointerup', keepAwake);
  // Dragging frees the page (the panel stays locked); the button follows again.
  map.on('pointerdrag', () => setFollowing(false));
  map.on('postrender', () => { state.lastRender = performance.now(); });
  // Before the view is drawn where it has moved to: the online tiles are never asked for there needlessly.
  view.on('change', showOnlineWhereWanted);
  map.on('change:size', showOnlineWhereWanted);
  map.on('rendercomplete', () => { state.renderedAt = performance.now(); });
  $('follow').addEventListener('click', () => setFollowing(true));
  $('mapchoice').addEventListener('change', onMapChoice);
  $('mapchoice').addEventListener('focus', loadMaps);
  $('nightbox').hidden = false;
  $('night').addEventListener('change', () => {
    state.nightChoice = $('night').checked;
    updateNight();
  });
  review.start();
  connect();
  setInterval(watchConnection, 250);
  loadMaps();
  requestAnimationFrame(frame);
}

start();
