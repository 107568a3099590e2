// A recorded drive over the map: coloured by speed, with fewer points where they lie closer than a pixel or
// so at the view that shows the whole drive; a mark for the moment looked at, and a grey dot for the live
// position meanwhile.
import Feature from 'ol/Feature.js';
import LineString from 'ol/geom/LineString.js';
import Point from 'ol/geom/Point.js';
import VectorLayer from 'ol/layer/Vector.js';
import VectorSource from 'ol/source/Vector.js';
import { Circle, Fill, Stroke, Style } from 'ol/style.js';
import { SPEED_CLASSES, UNKNOWN_SPEED, speedClass } from './drives.js';
import { markStyle as placeMarkStyle } from './warnings.js';

const lineStyles = new Map();
function lineStyle(klass) {
  if (!lineStyles.has(klass)) {
    const color = klass < 0 ? UNKNOWN_SPEED : SPEED_CLASSES[klass].color;
    lineStyles.set(klass, [
      new Style({ stroke: new Stroke({ color: 'rgba(0,0,0,0.45)', width: 8 }), zIndex: 0 }),
      new Style({ stroke: new Stroke({ color, width: 5 }), zIndex: 1 }),
    ]);
  }
  return lineStyles.get(klass);
}

const markStyle = new Style({
  image: new Circle({ radius: 7, fill: new Fill({ color: '#ffffff' }), stroke: new Stroke({ color: '#000000', width: 3 }) }),
});
const liveStyle = new Style({
  image: new Circle({ radius: 6, fill: new Fill({ color: '#9e9e9e' }), stroke: new Stroke({ color: '#ffffff', width: 2 }) }),
});

export class DriveView {
  constructor(map) {
    this.map = map;
    this.lines = new VectorSource();
    this.mark = new Feature();
    this.mark.setStyle(markStyle);
    this.live = new Feature();
    this.live.setStyle(liveStyle);
    this.lineLayer = new VectorLayer({ source: this.lines, visible: false, updateWhileAnimating: true, updateWhileInteracting: true });
    this.markLayer = new VectorLayer({ source: new VectorSource({ features: [this.mark, this.live] }), visible: false,
      updateWhileAnimating: true, updateWhileInteracting: true });
    this.drive = null;
    this.drawnPoints = 0;
  }

  // The layers, to add to the map beneath the vehicle.
  layers() {
    return [this.lineLayer, this.markLayer];
  }

  // Draws `drive` with `toMap` ([lon, lat] to the view's coordinates); the points drawn.
  show(drive, toMap, toleranceM) {
    this.drive = drive;
    this.toMap = toMap;
    const features = [];
    let drawn = 0;
    for (const [klass, indices] of drive.runs(speedClass, toleranceM)) {
      const coordinates = indices.map((i) => toMap([drive.lon[i], drive.lat[i]]));
      const f = new Feature(new LineString(coordinates));
      f.setStyle(lineStyle(klass));
      features.push(f);
      drawn += indices.length;
    }
    // The places marked on the way, over the line.
    for (const m of drive.marks) {
      const pin = new Feature(new Point(toMap([m.lon, m.lat])));
      pin.setStyle(placeMarkStyle(m.name));
      features.push(pin);
    }
    this.lines.clear(true);
    this.lines.addFeatures(features);
    this.drawnPoints = drawn;
    this.lineLayer.setVisible(true);
    this.markLayer.setVisible(true);
    this.markAt(null);
    return drawn;
  }

  clear() {
    this.drive = null;
    this.lines.clear(true);
    this.lineLayer.setVisible(false);
    this.markLayer.setVisible(false);
    this.mark.setGeometry(undefined);
    this.live.setGeometry(undefined);
  }

  // The mark on point `index`, or none.
  markAt(index) {
    if (!this.drive || index === null || index === undefined) {
      this.mark.setGeometry(undefined);
      return;
    }
    const at = this.toMap([this.drive.lon[index], this.drive.lat[index]]);
    const g = this.mark.getGeometry();
    if (g) g.setCoordinates(at);
    else this.mark.setGeometry(new Point(at));
  }

  // The live position, small and grey, while a drive is looked at.
  // Called every frame: only a change is set, since each set makes OpenLayers draw the map again.
  liveAt(lonLat) {
    const g = this.live.getGeometry();
    if (!lonLat) {
      if (g) this.live.setGeometry(undefined);
      return;
    }
    const at = this.toMap(lonLat);
    if (!g) this.live.setGeometry(new Point(at));
    else {
      const was = g.getCoordinates();
      if (was[0] !== at[0] || was[1] !== at[1]) g.setCoordinates(at);
    }
  }

  // Whether the drive's line lies under `pixel`.
  hit(pixel) {
    return this.map.hasFeatureAtPixel(pixel, { layerFilter: (l) => l === this.lineLayer, hitTolerance: 6 });
  }
}
