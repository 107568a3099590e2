// Quorvane's map page: follows the vehicle from the program's live event stream. Here the parts are made and
// wired; each keeps what it knows to itself.
import 'ol/ol.css';
import './style.css';
import Map from 'ol/Map.js';
import View from 'ol/View.js';
import LineString from 'ol/geom/LineString.js';
import Feature from 'ol/Feature.js';
import VectorLayer from 'ol/layer/Vector.js';
import VectorSource from 'ol/source/Vector.js';
import { Stroke, Style } from 'ol/style.js';
import { fromLonLat } from 'ol/proj.js';
import { defaults as defaultControls, ScaleLine } from 'ol/control.js';
import NoSleep from 'nosleep.js';
import { Alerts } from './alerts.js';
import { BaseMap } from './basemap.js';
import { Feed } from './feed.js';
import { oneDecimal, showHud, text } from './hud.js';
import { makeStatus } from './page_status.js';
import { Review } from './review.js';
import { RoutePanel, onLaptop } from './route.js';
import { TrackPoints } from './track.js';
import { Vehicle } from './vehicle.js';
import { Warnings } from './warnings.js';

const $ = (id) => document.getElementById(id);

// What the page needs of the browser; without it the page's notice stays.
function supported() {
  return !!(window.EventSource && window.requestAnimationFrame && window.Promise && window.CSS && CSS.supports &&
    CSS.supports('display', 'grid') && document.createElement('canvas').getContext);
}

// The recording, in yellow as Google Earth draws it.
const track = new TrackPoints();
const trackLine = new Feature(new LineString([]));
trackLine.setStyle([
  new Style({ stroke: new Stroke({ color: 'rgba(0,0,0,0.35)', width: 7 }) }),
  new Style({ stroke: new Stroke({ color: '#ffff00', width: 4 }) }),
]);

let vehicle = null;
let review = null;
let route = null;
let warnings = null;
const base = new BaseMap({
  where: () => vehicle && vehicle.drawn,
  // Everything on top drawn again in the datum of the tiles now shown.
  onDatum: () => {
    trackLine.getGeometry().setCoordinates(track.drawn().map(toMap));
    if (review) review.redraw();
    if (route) route.redraw();
    if (warnings) warnings.redraw();
    if (vehicle) vehicle.redraw();
  },
});
const toMap = (p) => base.toMap(p);
const fromMap = (c) => base.fromMap(c);

// Free rotation: the turn towards a heading is made of small steps, which a snap to north would undo.
const view = new View({ center: fromLonLat([105, 35]), zoom: 4, maxZoom: 22, constrainRotation: false });
const map = new Map({
  target: 'map',
  layers: [...base.layers(), new VectorLayer({ source: new VectorSource({ features: [trackLine] }),
    updateWhileAnimating: true, updateWhileInteracting: true })],
  view,
  controls: defaultControls({ rotate: false, attributionOptions: { collapsible: false } }).extend([
    new ScaleLine({ units: 'metric' }),
  ]),
});
base.attach(map, view);
vehicle = new Vehicle({ map, view, toMap });
route = new RoutePanel({ toMap });
warnings = new Warnings({ toMap });
// The route under the recording, the warning points and marks over it, the vehicle over everything.
map.getLayers().insertAt(3, route.layer);
map.addLayer(warnings.layer);
map.addLayer(warnings.markLayer);
map.addLayer(vehicle.layer);

// What the program last said of the drive: the fix and the view of the panel.
const live = { lastFix: null, lastSeq: -1, panelLocked: null, latencies: [] };

// A recorded drive looked at instead of the live one (行程).
review = new Review({
  map, view, toMap, fromMap,
  onChange: (active) => {
    if (active) {
      vehicle.setFollowing(false);
      return;
    }
    // Back to the live drive: the vehicle where it is now, followed as the panel says.
    vehicle.setFollowing(live.panelLocked !== false);
    vehicle.resume();
    if (live.lastFix) hud(live.lastFix);
  },
  onFollow: onLaptop() ? (id, file) => route.followDrive(id, file) : null,
});
for (const [i, layer] of review.driveView.layers().entries()) map.getLayers().insertAt(5 + i, layer);

const alerts = new Alerts();

function hud(fix) {
  showHud(fix, { liveSpeed: vehicle.motionSeen ? vehicle.liveSpeed : null, replaying: review.active });
}

function onFix(fix, jump) {
  if (typeof fix.at === 'number') {
    live.latencies.push(Date.now() - fix.at);
    if (live.latencies.length > 64) live.latencies.shift();
  }
  live.lastFix = fix;
  hud(fix);
  // The panel's buttons: a change of its lock follows (or frees) the page too.
  if (fix.view.locked !== live.panelLocked) {
    live.panelLocked = fix.view.locked;
    vehicle.setFollowing(fix.view.locked);
  }
  vehicle.setView(fix.view.northUp, fix.view.eyeHigh);
  // The same fix told again (a button pressed) moves nothing.
  if (fix.seq === live.lastSeq && !jump) return;
  live.lastSeq = fix.seq;
  if (!fix.valid || !Number.isFinite(fix.lat) || !Number.isFinite(fix.lon)) return;
  if (base.followsSun) base.updateNight();
  vehicle.placeFix(fix, jump);
}

function onMotion(m) {
  if (!vehicle.onMotion(m)) return;
  if (live.lastFix && live.lastFix.valid && !review.active) text('speed', oneDecimal(vehicle.liveSpeed || 0));
}

function onSnapshot(snapshot) {
  if (snapshot.settings) base.setTiles(snapshot.settings);
  trackLine.getGeometry().setCoordinates(track.reset(snapshot.track).map(toMap));
  alerts.reset(snapshot.alerts);
  route.onStatus(snapshot.route);
  warnings.onStatus(snapshot.warnings);
  warnings.resetMarks(snapshot.marks);
  if (snapshot.fix) onFix(snapshot.fix, true);
}

function onPoint(message) {
  // A point already had (told again after a reconnect) is not drawn twice.
  const p = track.add(message.index, message.point);
  if (p) trackLine.getGeometry().appendCoordinate(toMap(p));
}

const feed = new Feed({
  snapshot: onSnapshot,
  point: onPoint,
  fix: (fix) => onFix(fix, false),
  motion: onMotion,
  route: (status) => route.onStatus(status),
  alert: (alert) => alerts.tell(alert),
  warnings: (status) => warnings.onStatus(status),
  mark: (m) => warnings.onMark(m),
}, (lost) => { vehicle.lost = lost; });

const render = { renderedAt: 0, lastRender: 0 };

// Each frame sets only what changed: a page whose vehicle stands still draws nothing, so a few pages open side by
// side leave the browser idle between fixes. Looking back at a drive, the vehicle is the replayed one; the live
// position is a grey dot meanwhile.
function frame(now) {
  const livePlace = review.active ? vehicle.motion.newest && vehicle.motion.at(now) : null;
  review.frame(now, livePlace ? livePlace.lonLat : null);
  vehicle.frame(now, review.active ? review.motion : null);
  base.showTileNote();
  requestAnimationFrame(frame);
}

// For the dashboard: the whole screen, kept awake while the page is shown. A page on a network address is not a
// secure context, where the browser's own wake lock is missing: NoSleep plays a silent video instead. Both need
// the user's touch.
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

function start() {
  if (!supported()) return;
  $('unsupported').hidden = true;
  const status = makeStatus({ map, view, base, vehicle, track, feed, live, review, route, alerts, warnings, noSleep, render });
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
  map.on('pointerdrag', () => vehicle.setFollowing(false));
  map.on('postrender', () => { render.lastRender = performance.now(); });
  map.on('rendercomplete', () => { render.renderedAt = performance.now(); });
  $('follow').addEventListener('click', () => vehicle.setFollowing(true));
  review.start();
  route.start();
  warnings.start(map, view);
  alerts.start();
  feed.start();
  base.loadMaps();
  requestAnimationFrame(frame);
}

start();
