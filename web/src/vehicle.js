// The live vehicle: placed from each fix as soon as it is whole (else from the cycle's fixes), drawn every frame
// where it is now (reckoned through a tunnel, grey while the computer is lost), and followed by the view, north-up
// or heading-up, at the ground width Google Earth shows.
import Feature from 'ol/Feature.js';
import Point from 'ol/geom/Point.js';
import VectorLayer from 'ol/layer/Vector.js';
import VectorSource from 'ol/source/Vector.js';
import { Icon, Style } from 'ol/style.js';
import { getPointResolution } from 'ol/proj.js';
import { groundWidthForEyeHigh, shortTurn } from './geo.js';
import { Motion } from './motion.js';

const $ = (id) => document.getElementById(id);
const DEG = Math.PI / 180;
const ROTATION_SETTLE_MS = 250;  // the view turns towards its heading with this time constant
// "?zoom=exact": follow at the very ground width Google Earth shows, between tile levels (tiles resampled).
const EXACT_ZOOM = new URLSearchParams(window.location.search).get('zoom') === 'exact';

function arrowStyle(fill, stroke, width, opacity = 1) {
  const svg = "<svg xmlns='http://www.w3.org/2000/svg' width='36' height='36' viewBox='0 0 36 36'>" +
    `<path d='M18 2 L32 32 L18 24 L4 32 Z' fill='${fill}' fill-opacity='${opacity}' stroke='${stroke}' ` +
    `stroke-width='${width}' stroke-linejoin='round'/></svg>`;
  const src = 'data:image/svg+xml;utf8,' + encodeURIComponent(svg);
  return new Style({ image: new Icon({ src, anchor: [0.5, 0.6], rotateWithView: true }) });
}
const vehicleStyle = arrowStyle('#e00000', '#ffffff', 2.5);
const estimateStyle = arrowStyle('#ffffff', '#e00000', 3, 0.35);  // through a tunnel, only reckoned: hollow
const lostStyle = arrowStyle('#8a8a8a', '#ffffff', 2.5);          // the computer lost: where it was last known
const arrowStyles = [vehicleStyle, estimateStyle, lostStyle];

export class Vehicle {
  // `toMap(lonLat)`: into the view's coordinates, in the datum drawn.
  constructor({ map, view, toMap }) {
    this.map = map;
    this.view = view;
    this.toMap = toMap;
    this.motion = new Motion();
    this.motionSeen = false;  // the program tells each fix as it comes (else the cycle's fixes place the vehicle)
    this.liveSpeed = null;    // the newest fix's speed, km/h
    this.drawn = null;        // WGS-84 [lon, lat]
    this.drawnCourse = 0;
    this.estimated = false;
    this.fixAgeMs = null;     // how old the newest fix was at the last frame
    this.following = true;
    this.headingUp = false;
    this.eyeHigh = 0;
    this.lost = false;
    this.lastFrame = 0;
    this.feature = new Feature();
    this.feature.setStyle(vehicleStyle);
    this.layer = new VectorLayer({ source: new VectorSource({ features: [this.feature] }), updateWhileAnimating: true,
      updateWhileInteracting: true });
  }

  setFollowing(on) {
    this.following = on;
    $('follow').hidden = on;
  }

  // The panel's view: north-up or heading-up, and its height.
  setView(northUp, eyeHigh) {
    this.headingUp = !northUp;
    if (eyeHigh === this.eyeHigh) return;
    this.eyeHigh = eyeHigh;
    if (this.drawn) this.zoomToEyeHigh();  // before the first fix, the zoom waits for where to zoom in
  }

  // The page's zoom follows the panel's height: the ground width Google Earth shows from there, at the nearest
  // whole tile level, so that tiles are drawn one to one (sharp, and not resampled every frame).
  zoomToEyeHigh() {
    const size = this.map.getSize();
    if (!size || !this.eyeHigh) return;
    const at = this.drawn ? this.toMap(this.drawn) : this.view.getCenter();
    const groundPerPixel = groundWidthForEyeHigh(this.eyeHigh) / size[0];
    const resolution = groundPerPixel / getPointResolution('EPSG:3857', 1, at);
    if (EXACT_ZOOM) return this.view.setResolution(resolution);
    const zoom = this.view.getZoomForResolution(resolution);
    if (Number.isFinite(zoom)) this.view.setZoom(Math.round(zoom));
  }

  // The cycle's fix: it places the vehicle where fixes are not told as they come (and on a page opened mid-drive,
  // until they are).
  placeFix(fix, jump) {
    if (jump || !this.motionSeen) {
      this.motion.place([fix.lon, fix.lat], Number.isFinite(fix.course) ? fix.course : undefined, performance.now());
      this.placed();
    }
  }

  // Each fix as soon as its sentence was whole, with its age then. True when it moved the vehicle.
  onMotion(m) {
    const now = performance.now();
    this.motionSeen = true;
    if (!m.valid || !Number.isFinite(m.lat) || !Number.isFinite(m.lon)) {
      this.motion.addVoid(now);
      return false;
    }
    this.liveSpeed = Number.isFinite(m.speedKmh) ? m.speedKmh : null;
    this.motion.addFix({ lon: m.lon, lat: m.lat, speedKmh: m.speedKmh, course: m.course, ageMs: m.ageMs }, now);
    this.placed();
    return true;
  }

  // The first place the vehicle is known: centred there before the page zooms in, so the view never stops,
  // close up, over where the vehicle is not.
  placed() {
    if (this.drawn) return;
    const at = this.motion.at(performance.now());
    this.drawn = at.lonLat;
    this.drawnCourse = at.course * DEG;
    if (this.following) this.view.setCenter(this.toMap(at.lonLat));
    this.zoomToEyeHigh();
  }

  // Back from a drive looked at: the vehicle where it is now.
  resume() {
    this.drawn = this.motion.newest ? this.motion.at(performance.now()).lonLat : null;
    if (!this.drawn) this.feature.setGeometry(undefined);
    if (this.drawn) this.view.setCenter(this.toMap(this.drawn));
    this.zoomToEyeHigh();
  }

  // Drawn again where the tiles now put it, standing still or not.
  redraw() {
    if (this.drawn && this.feature.getGeometry()) this.feature.getGeometry().setCoordinates(this.toMap(this.drawn));
  }

  // Each frame sets only what changed: a vehicle standing still draws nothing. `replayed`: the motion of a drive
  // looked at, drawn instead of the live one.
  frame(now, replayed) {
    const drawn = replayed ? replayed.at(now) : this.drawn ? this.motion.at(now) : null;
    if (drawn) {
      const course = drawn.course * DEG;
      const at = this.toMap(drawn.lonLat);
      const point = this.feature.getGeometry();
      if (!point) this.feature.setGeometry(new Point(at));
      else if (!this.drawn || drawn.lonLat[0] !== this.drawn[0] || drawn.lonLat[1] !== this.drawn[1]) point.setCoordinates(at);
      if (drawn.estimated !== this.estimated) {
        this.estimated = drawn.estimated;
        $('estimate').hidden = !drawn.estimated;
      }
      const style = this.lost && !replayed ? lostStyle : drawn.estimated ? estimateStyle : vehicleStyle;
      if (this.feature.getStyle() !== style) this.feature.setStyle(style);
      if (course !== this.drawnCourse || !point) {
        for (const s of arrowStyles) s.getImage().setRotation(course);
        this.feature.changed();
      }
      this.drawn = drawn.lonLat;
      this.drawnCourse = course;
      if (!replayed) this.fixAgeMs = this.motion.ageAt(now);
      if (this.following && !this.view.getAnimating()) this.follow(at, now);
    }
    this.lastFrame = now;
  }

  follow(at, now) {
    const dt = this.lastFrame ? Math.min(now - this.lastFrame, 1000) : 16;
    const target = this.headingUp ? -this.drawnCourse : 0;
    const rotation = this.view.getRotation();
    const turn = shortTurn(rotation, target);
    if (turn !== 0) {
      this.view.setRotation(Math.abs(turn) < 1e-4 ? target : rotation + turn * Math.min(1, dt / ROTATION_SETTLE_MS));
    }
    let center = at;
    if (this.headingUp) {
      // The vehicle in the lower third: the centre lies ahead of it by a sixth of the height.
      const size = this.map.getSize();
      const ahead = size ? (size[1] / 6) * this.view.getResolution() : 0;
      center = [at[0] + ahead * Math.sin(this.drawnCourse), at[1] + ahead * Math.cos(this.drawnCourse)];
    }
    const current = this.view.getCenter();
    if (!current || current[0] !== center[0] || current[1] !== center[1]) this.view.setCenter(center);
  }
}
