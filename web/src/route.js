// The route followed: drawn ahead of the car (the part driven dimmer), its 路线 panel with the distance and time
// to go, the next named place, how far off, the height of the next 20 km; the laptop's page loads a route file
// (or a drive of 行程) and ends it. Where the car is on it comes from the program, which follows the route with
// or without a page.
import Feature from 'ol/Feature.js';
import LineString from 'ol/geom/LineString.js';
import VectorLayer from 'ol/layer/Vector.js';
import VectorSource from 'ol/source/Vector.js';
import { Stroke, Style } from 'ol/style.js';
import uPlot from 'uplot';
import 'uplot/dist/uPlot.min.css';
import { distanceText, durationText } from './drives.js';
import { text } from './hud.js';
import { climbAhead, profileAhead, splitAt } from './route_math.js';

const $ = (id) => document.getElementById(id);
const PROFILE_M = 20000;
const MOST_BYTES = 64 * 1024 * 1024;
// The laptop's own page may change the route; a paired phone's only shows it.
export const onLaptop = () => ['127.0.0.1', 'localhost'].includes(location.hostname);

const pad = (n) => String(n).padStart(2, '0');
const clockAt = (ms) => {
  const d = new Date(Date.now() + ms);
  return `${pad(d.getHours())}:${pad(d.getMinutes())}`;
};

// The car on the profile: a red mark at its left end, at the height there.
function carOnProfile(u) {
  const y = u.data[1][0];
  if (!Number.isFinite(y)) return;
  const ctx = u.ctx;
  const x = u.valToPos(0, 'x', true);
  const top = u.valToPos(y, 'y', true);
  ctx.save();
  ctx.fillStyle = '#e00000';
  ctx.beginPath();
  ctx.moveTo(x, top - 2);
  ctx.lineTo(x + 7, top - 14);
  ctx.lineTo(x - 7, top - 14);
  ctx.closePath();
  ctx.fill();
  ctx.restore();
}

export class RoutePanel {
  constructor({ toMap }) {
    this.toMap = toMap;
    this.geometry = null;  // as /route gives it
    this.status = null;    // window.quorvane.route
    this.drawnAt = -1;     // the index the line was split at
    this.profileAt = -Infinity;
    this.plot = null;
    this.asking = 0;       // which geometry fetch is the newest
    const line = (color, width) => new Style({ stroke: new Stroke({ color, width, lineCap: 'round', lineJoin: 'round' }) });
    this.done = new Feature(new LineString([]));
    this.done.setStyle([line('rgba(255,255,255,0.5)', 7), line('rgba(98,0,234,0.35)', 4)]);
    this.ahead = new Feature(new LineString([]));
    this.ahead.setStyle([line('rgba(255,255,255,0.85)', 8), line('#6200ea', 5)]);
    this.layer = new VectorLayer({ source: new VectorSource({ features: [this.done, this.ahead] }), updateWhileAnimating: true });
  }

  start() {
    $('routebutton').hidden = false;
    $('routebutton').addEventListener('click', () => { $('route').hidden = !$('route').hidden; });
    $('routeclose').addEventListener('click', () => { $('route').hidden = true; });
    const laptop = onLaptop();
    $('routeload').hidden = !laptop;
    $('routeend').hidden = true;
    if (!laptop) return;
    $('routefile').addEventListener('change', () => {
      const file = $('routefile').files[0];
      if (file) this.send(file, `name=${encodeURIComponent(file.name)}`);
      $('routefile').value = '';
    });
    $('routeend').addEventListener('click', () => this.post('/route/end', null, ''));
  }

  // A file, or a drive of 行程 by its id and file name, to follow with the options chosen.
  send(file, what) {
    if (file && file.size > MOST_BYTES) return this.showError('无法读取路线：文件超过 64 MB');
    const options = `reversed=${$('routereversed').checked ? 1 : 0}&start=${$('routestart').value}` +
      `&datum=${$('routedatum').value}`;
    return this.post(`/route?${what}&${options}`, file, '正在读取路线…');
  }

  followDrive(id, fileName) {
    $('route').hidden = false;
    return this.send(null, `drive=${encodeURIComponent(id)}&file=${encodeURIComponent(fileName)}`);
  }

  async post(path, body, note) {
    this.showError(note);
    try {
      const answer = await fetch(path, { method: 'POST', body: body || '', cache: 'no-store' });
      const result = await answer.json().catch(() => ({}));
      this.showError(answer.ok ? '' : result.error || `无法读取路线（${answer.status}）`);
    } catch (err) {
      this.showError('无法连接电脑');
    }
  }

  showError(message) {
    text('routeerror', message);
    $('routeerror').hidden = !message;
  }

  // The program's word on where the car is on the route (null: none followed); a new route is fetched to draw.
  async onStatus(status) {
    this.status = status && typeof status === 'object' ? status : null;
    if (!this.status) {
      this.geometry = null;
      this.draw();
      return this.show();
    }
    if (!this.geometry || this.geometry.id !== this.status.id) {
      const asked = ++this.asking;
      try {
        const answer = await fetch('/route', { cache: 'no-store' });
        const geometry = answer.ok ? await answer.json() : null;
        if (asked !== this.asking) return;
        this.geometry = geometry && Array.isArray(geometry.points) ? geometry : null;
        if (this.geometry) this.prepare();
      } catch (err) {
        console.error('Quorvane: the route could not be read', err);
      }
      this.drawnAt = -1;
      this.profileAt = -Infinity;
    }
    this.draw();
    this.show();
  }

  prepare() {
    const g = this.geometry;
    g.along = g.points.map((p) => p[3]);
    g.climb = climbAhead(g.points);
  }

  // Drawn again in the datum of the tiles now on top.
  redraw() {
    if (this.geometry) this.geometry.mapped = null;
    this.drawnAt = -1;
    this.draw();
  }

  draw() {
    const g = this.geometry;
    if (!g) {
      this.done.getGeometry().setCoordinates([]);
      this.ahead.getGeometry().setCoordinates([]);
      return;
    }
    const doneM = this.status ? this.status.doneM : 0;
    const { index, at } = splitAt(g.points, g.along, doneM);
    if (index === this.drawnAt && this.drawnAt >= 0) return;  // on the same segment: the line is as it was
    this.drawnAt = index;
    // Projected once a route and datum: a 100,000-point route is split again, not projected again.
    if (!g.mapped) g.mapped = g.points.map((p) => this.toMap([p[0], p[1]]));
    const coordinates = g.mapped;
    const cut = this.toMap(at);
    this.done.getGeometry().setCoordinates([...coordinates.slice(0, index + 1), cut]);
    this.ahead.getGeometry().setCoordinates([cut, ...coordinates.slice(index + 1)]);
  }

  show() {
    const s = this.status;
    $('routeend').hidden = !s || !onLaptop();
    $('routeinfo').hidden = !s;
    $('routebutton').classList.toggle('on', !!s);
    if (!s) {
      this.showProfile(null);
      return;
    }
    text('routename', s.name || '路线');
    text('routetogo', s.arrived ? '已到达终点' : distanceText(s.toGoM));
    text('routetime', Number.isFinite(s.etaMs) ? durationText(s.etaMs / 1000) : '—');
    text('routeeta', Number.isFinite(s.etaMs) ? clockAt(s.etaMs) : '—');
    text('routenext', s.next ? `${s.next.name}（${distanceText(s.next.distM)}）` : '—');
    $('routeoff').hidden = !s.offRoute;
    text('routeoff', s.offRoute ? `已偏离路线 ${Math.round(s.crossTrackM)} 米` : '');
    $('routegcj').hidden = s.datum !== 'GCJ02';
    $('routejoin').hidden = s.joined;
    if (Math.abs(s.doneM - this.profileAt) >= 20) this.showProfile(s.doneM);
  }

  // The height of the next 20 km, the car at 0; the climb and descent left of the whole route.
  showProfile(doneM) {
    const g = this.geometry;
    const rows = g && doneM !== null ? profileAhead(g.points, g.along, doneM, PROFILE_M) : null;
    $('routeprofilebox').hidden = !rows;
    if (!rows) return;
    this.profileAt = doneM;
    const left = g.climb.left(g.along, doneM);
    text('routeclimb', `剩余爬升 ${Math.round(left.up)} 米，下降 ${Math.round(left.down)} 米`);
    const data = [rows.x, rows.y];
    if (!this.plot) {
      const box = $('routeprofile');
      this.plot = new uPlot({
        width: box.clientWidth || 300, height: 110, legend: { show: false }, cursor: { show: false },
        scales: { x: { time: false } },
        axes: [{ values: (u, v) => v.map((km) => `${km} km`) }, { values: (u, v) => v.map((m) => `${m} m`), size: 54 }],
        series: [{}, { stroke: '#6200ea', fill: 'rgba(98,0,234,0.15)', width: 2 }],
        hooks: { draw: [carOnProfile] },
      }, data, box);
    } else {
      this.plot.setData(data);
    }
  }
}
