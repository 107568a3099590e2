// window.quorvane: a read-only view of what the page shows, for tests and for scripts.
import { getPointResolution } from 'ol/proj.js';

const DEG = Math.PI / 180;
const lonLat = (p) => (p ? [p[0], p[1]] : null);
const copy = (v) => (v === null || v === undefined ? null : JSON.parse(JSON.stringify(v)));

export function makeStatus({ map, view, base, vehicle, track, feed, live, review, route, alerts, warnings, noSleep, render }) {
  return Object.freeze({
    get center() { return lonLat(base.fromMap(view.getCenter())); },
    // The newest fix (where the receiver said the vehicle was), WGS-84.
    get vehicle() { return vehicle.motion.newest ? lonLat(vehicle.motion.newest.lonLat) : null; },
    // Where the arrowhead is drawn, told back in WGS-84: the vehicle, unless the drawing is stale.
    get vehicleDrawn() {
      const g = vehicle.feature.getGeometry();
      return g ? lonLat(base.fromMap(g.getCoordinates())) : null;
    },
    // True while the vehicle drawn is reckoned through a tunnel, not told by the receiver.
    get estimated() { return vehicle.estimated; },
    // How old the newest fix was when the last frame was drawn (ms, by the ages the program told).
    get fixAgeMs() { return vehicle.fixAgeMs; },
    get zoom() { return view.getZoom(); },
    get rotation() { return (view.getRotation() / DEG) % 360; },
    get metresPerPixel() { return view.getResolution() * getPointResolution('EPSG:3857', 1, view.getCenter()); },
    get following() { return vehicle.following; },
    get headingUp() { return vehicle.headingUp; },
    get trackPoints() { return track.count; },
    get lastFix() { return copy(live.lastFix); },
    get connected() { return feed.connected; },
    // Nothing heard from the computer for over two seconds.
    get lost() { return feed.lost; },
    get awake() { return noSleep.isEnabled; },
    get tileErrors() { return base.tileErrors; },
    get latenciesMs() { return live.latencies.slice(); },
    get map() { return base.shown ? { id: base.shown.id, name: base.shown.name } : 'online'; },
    get maps() { return copy(base.maps); },
    // When the map last had every tile it wanted drawn (performance.now(), ms), for measurements.
    get renderedAt() { return render.renderedAt; },
    // Drawn whole and nothing drawn since for this long (ms): what the screen shows is all there is to see.
    get stillFor() {
      return render.renderedAt && render.renderedAt >= render.lastRender ? performance.now() - render.renderedAt : 0;
    },
    get night() { return base.night; },
    // Where a place (WGS-84) is drawn in the page, in CSS pixels from the map's top left.
    pixelAt(lon, lat) { return map.getPixelFromCoordinate(base.toMap([lon, lat])); },
    // 行程: the drives as listed, the drive shown and its playback, and the trip computer of the recording.
    get drives() { return review.panel.shown(); },
    get replay() { return review.replayStatus(); },
    get driveShown() { return review.shownStatus(); },
    get trip() { return live.lastFix && live.lastFix.trip ? { ...live.lastFix.trip } : null; },
    showDrive(name) { return review.showDrive(name); },
    seek(isoTime) { review.seek(isoTime); },
    play(speed) { review.play(speed); },
    pause() { review.pause(); },
    live() { review.live(); },
    // The vector map's style: which (the schema's, or the file's own) and for how many layers.
    get vectorStyle() { return base.vector ? { schema: base.vector.schema, layers: base.vector.layers.slice() } : null; },
    // The route followed, as the program places the car on it; null for none.
    get route() {
      const s = route.status;
      if (!s) return null;
      return {
        name: s.name, lengthM: s.lengthM, doneM: s.doneM, toGoM: s.toGoM, crossTrackM: s.crossTrackM,
        offRoute: s.offRoute, etaMs: s.etaMs, next: copy(s.next), datum: s.datum, reversed: s.reversed,
      };
    },
    // The last 50 alarms, {at, kind, text}; whether this page may sound them yet, and how many it spoke.
    get alerts() { return alerts.copy(); },
    get soundOn() { return alerts.soundOn; },
    // The warning points: how many, each file's count and troubles, the next one ahead and the section driven.
    get warnings() { return warnings.copy(); },
    // This drive's marks, {at, lon, lat, kind}; and why the last press of the page's own button failed, if it did.
    get marks() { return warnings.marks.map((m) => ({ ...m })); },
    get markError() { return warnings.markError; },
    get spoken() { return alerts.spoken; },
  });
}
