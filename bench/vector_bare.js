// The baseline of the vector map's frame times: a bare OpenLayers page, none of Quorvane's code, drawing the same
// file with the same style (both served by the benchmark) and turning along the same drive, a fix a second.
import 'ol/ol.css';
import Map from 'ol/Map.js';
import View from 'ol/View.js';
import VectorTileLayer from 'ol/layer/VectorTile.js';
import VectorTileSource from 'ol/source/VectorTile.js';
import MVT from 'ol/format/MVT.js';
import { fromLonLat } from 'ol/proj.js';
import { stylefunction } from 'ol-mapbox-style';

const FONTS = ['Microsoft YaHei', 'SimHei', 'Noto Sans CJK SC', 'WenQuanYi Zen Hei', 'sans-serif'];

async function start() {
  const [style, drive, setup] = await Promise.all(['/style.json', '/drive.json', '/setup.json']
    .map((u) => fetch(u).then((r) => r.json())));
  const layer = new VectorTileLayer({
    declutter: true,
    source: new VectorTileSource({ format: new MVT(), url: '/tiles/{z}/{x}/{y}', maxZoom: setup.maxZoom }),
  });
  const bg = style.layers.find((l) => l.type === 'background');
  if (bg) layer.setBackground(bg.paint['background-color']);
  stylefunction(layer, style, 'quorvane', undefined, undefined, undefined, () => FONTS);
  const view = new View({ center: fromLonLat(drive[0]), zoom: setup.zoom, constrainRotation: false });
  new Map({ target: 'map', layers: [layer], view });
  // A fix a second: the view glides to it and turns to its course, as a following map does.
  let i = 0, from = drive[0], to = drive[0], at = performance.now();
  setInterval(() => {
    from = to;
    to = drive[Math.min(++i, drive.length - 1)];
    at = performance.now();
  }, 1000);
  function frame(now) {
    const t = Math.min(1, (now - at) / 1000);
    view.setCenter(fromLonLat([from[0] + (to[0] - from[0]) * t, from[1] + (to[1] - from[1]) * t]));
    view.setRotation(-((from[2] + (to[2] - from[2]) * t) * Math.PI) / 180);
    requestAnimationFrame(frame);
  }
  requestAnimationFrame(frame);
  window.bareReady = true;
}

start();
