// What lies ahead: the warning points near the view, each kind with its own icon (the page's own SVG), the next
// one ahead and an average-speed section's figures on the HUD, and the places marked on this drive. The program
// decides what is warned; the page draws what it is told.
import Feature from 'ol/Feature.js';
import Point from 'ol/geom/Point.js';
import VectorLayer from 'ol/layer/Vector.js';
import VectorSource from 'ol/source/Vector.js';
import { Fill, Icon, Stroke, Style, Text } from 'ol/style.js';
import { transformExtent } from 'ol/proj.js';

const $ = (id) => document.getElementById(id);
const ASK_MS = 400;  // a view that settles is asked for once

export const KIND_NAMES = {
  camera: '测速', cameraLight: '测速闯红灯', redLight: '闯红灯', section: '区间测速', mobile: '流动测速',
  crossing: '铁路道口', hazard: '危险', notice: '提示',
};
export const MARK_KINDS = ['标记', '景点', '加油', '危险', '测速', '停车'];

// A round sign for each kind: red ring for cameras, a triangle for hazards and crossings, blue for the rest.
function signSvg(kind) {
  const triangle = kind === 'hazard' || kind === 'crossing';
  const colour = kind === 'notice' ? '#1565c0' : kind === 'section' ? '#6a1b9a' : '#d32f2f';
  const mark = {
    camera: '<rect x="8" y="11" width="12" height="8" rx="1" fill="#222"/><circle cx="14" cy="15" r="2.5" fill="#fff"/>',
    cameraLight: '<rect x="8" y="11" width="12" height="8" rx="1" fill="#222"/><circle cx="14" cy="15" r="2.5" fill="#f44"/>',
    redLight: '<rect x="11" y="7" width="6" height="14" rx="2" fill="#222"/><circle cx="14" cy="10.5" r="2" fill="#f44"/>',
    section: '<path d="M8 14h12M8 10v8M20 10v8" stroke="#222" stroke-width="2"/>',
    mobile: '<rect x="7" y="13" width="14" height="5" rx="1" fill="#222"/><circle cx="14" cy="11" r="2" fill="#222"/>',
    crossing: '<path d="M9 11l10 8M19 11l-10 8" stroke="#222" stroke-width="2"/>',
    hazard: '<rect x="13" y="10" width="2" height="6" fill="#222"/><rect x="13" y="17" width="2" height="2" fill="#222"/>',
    notice: '<rect x="13" y="12" width="2" height="7" fill="#fff"/><rect x="13" y="8" width="2" height="2" fill="#fff"/>',
  }[kind] || '';
  const shape = triangle
    ? `<path d="M14 2L27 25H1z" fill="#fff" stroke="${colour}" stroke-width="3"/>`
    : `<circle cx="14" cy="14" r="12" fill="${kind === 'notice' ? colour : '#fff'}" stroke="${colour}" stroke-width="3"/>`;
  return `<svg xmlns="http://www.w3.org/2000/svg" width="28" height="28" viewBox="0 0 28 28">${shape}${mark}</svg>`;
}

function pinSvg() {
  return '<svg xmlns="http://www.w3.org/2000/svg" width="22" height="30" viewBox="0 0 22 30">' +
    '<path d="M11 29C11 29 2 17 2 11a9 9 0 0 1 18 0c0 6-9 18-9 18z" fill="#ff6f00" stroke="#fff" stroke-width="2"/>' +
    '<circle cx="11" cy="11" r="3.5" fill="#fff"/></svg>';
}

const src = (svg) => `data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg)}`;
const styles = new Map();
function pointStyle(kind, limit) {
  const key = `${kind}/${limit}`;
  if (!styles.has(key)) {
    styles.set(key, new Style({
      image: new Icon({ src: src(signSvg(kind)), width: 28, height: 28 }),
      text: limit > 0 ? new Text({
        text: String(limit), offsetY: 22, font: 'bold 12px sans-serif',
        fill: new Fill({ color: '#d32f2f' }), stroke: new Stroke({ color: '#fff', width: 3 }),
      }) : undefined,
    }));
  }
  return styles.get(key);
}
const markStyles = new Map();
// A pin with the mark's kind under it: the live drive's marks and a recorded drive's alike.
export function markStyle(kind) {
  if (!markStyles.has(kind)) {
    markStyles.set(kind, new Style({
      image: new Icon({ src: src(pinSvg()), width: 22, height: 30, anchor: [0.5, 1] }),
      text: new Text({ text: kind, offsetY: 8, font: '12px sans-serif', fill: new Fill({ color: '#e65100' }),
        stroke: new Stroke({ color: '#fff', width: 3 }) }),
    }));
  }
  return markStyles.get(kind);
}

export class Warnings {
  constructor({ toMap }) {
    this.toMap = toMap;
    this.source = new VectorSource();
    this.layer = new VectorLayer({ source: this.source, updateWhileAnimating: true, updateWhileInteracting: true });
    this.markSource = new VectorSource();
    this.markLayer = new VectorLayer({ source: this.markSource, updateWhileAnimating: true });
    this.status = null;   // window.quorvane.warnings
    this.points = [];     // those last drawn, as the program gave them
    this.marks = [];      // this drive's, {at, lon, lat, kind}
    this.askTimer = 0;
    this.asked = 0;       // answers still to come are for views passed: only the newest is drawn
    this.markError = '';
  }

  start(map, view) {
    this.map = map;
    this.view = view;
    map.on('moveend', () => this.ask());
    const kinds = $('markkind');
    for (const k of MARK_KINDS) kinds.add(new Option(k, k));
    $('markbutton').addEventListener('click', () => this.mark(kinds.value));
  }

  // The points within the view (WGS-84 degrees, the program's datum), asked for once the view settles.
  ask() {
    clearTimeout(this.askTimer);
    this.askTimer = setTimeout(() => {
      if (!this.status || !this.status.enabled || !this.view) return;
      const [w, s, e, n] = transformExtent(this.view.calculateExtent(this.map.getSize()), 'EPSG:3857', 'EPSG:4326');
      const pad = Math.max(e - w, n - s) * 0.2;
      const asked = ++this.asked;
      fetch(`/warnings?w=${w - pad}&s=${s - pad}&e=${e + pad}&n=${n + pad}`)
        .then((r) => (r.ok ? r.json() : []))
        .then((points) => { if (asked === this.asked && Array.isArray(points)) this.draw(points); })
        .catch(() => {});
    }, ASK_MS);
  }

  draw(points) {
    this.points = points;
    this.source.clear();
    if (!this.status || !this.status.enabled) return;
    this.source.addFeatures(points.map(([lon, lat, kind, limit]) => {
      const f = new Feature(new Point(this.toMap([lon, lat])));
      f.set('lonLat', [lon, lat]);
      f.setStyle(pointStyle(kind, limit));
      return f;
    }));
  }

  redraw() {
    for (const f of this.source.getFeatures()) f.getGeometry().setCoordinates(this.toMap(f.get('lonLat')));
    for (const f of this.markSource.getFeatures()) f.getGeometry().setCoordinates(this.toMap(f.get('lonLat')));
  }

  onStatus(status) {
    const was = this.status;
    this.status = status && typeof status === 'object' ? status : null;
    const on = !!(this.status && this.status.enabled);
    this.layer.setVisible(on);
    if (!was || !was.enabled !== !on || (was && this.status && was.count !== this.status.count)) this.ask();
    this.showHud();
  }

  showHud() {
    const s = this.status && this.status.enabled ? this.status : null;
    const next = s && s.next;
    const box = $('warnnext');
    box.hidden = !next;
    if (next) {
      $('warnkind').textContent = KIND_NAMES[next.kind] || '提示';
      $('warnlimit').textContent = next.limit > 0 ? String(next.limit) : '';
      $('warnlimit').hidden = !(next.limit > 0);
      $('warnlimit').className = next.over ? 'over' : '';
      $('warndist').textContent = `${Math.round(next.distM)} 米`;
    }
    const section = s && s.section;
    $('section').hidden = !section;
    if (section) {
      $('sectionavg').textContent = section.avgKmh.toFixed(0);
      $('sectionavg').className = section.limit > 0 && section.avgKmh > section.limit ? 'over' : '';
      $('sectionlimit').textContent = section.limit > 0 ? String(section.limit) : '--';
      $('sectiontogo').textContent = section.toGoM >= 1000 ? `${(section.toGoM / 1000).toFixed(1)} 公里`
        : `${Math.round(section.toGoM)} 米`;
      $('sectionadvice').textContent = section.adviceKmh === null ? '--' : `≤ ${Math.floor(section.adviceKmh)}`;
    }
  }

  // This drive's marks: all of them in a snapshot, then each as it is pressed.
  resetMarks(list) {
    this.marks = [];
    this.markSource.clear();
    for (const m of Array.isArray(list) ? list : []) this.onMark(m);
  }

  onMark(m) {
    if (!m || !Number.isFinite(m.lon) || !Number.isFinite(m.lat) || typeof m.kind !== 'string') return;
    this.marks.push({ at: m.at, lon: m.lon, lat: m.lat, kind: m.kind });
    const f = new Feature(new Point(this.toMap([m.lon, m.lat])));
    f.set('lonLat', [m.lon, m.lat]);
    f.setStyle(markStyle(m.kind));
    this.markSource.addFeature(f);
  }

  // The one thing a page may change: a mark where the car is now. The program takes the newest fix.
  mark(kind) {
    const button = $('markbutton');
    button.disabled = true;
    setTimeout(() => { button.disabled = false; }, 1000);
    fetch('/mark', {
      method: 'POST',
      headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
      body: `kind=${encodeURIComponent(kind)}`,
    }).then((r) => r.json().catch(() => ({}))).then((answer) => {
      this.markError = answer && answer.ok ? '' : (answer && answer.error) || 'failed';
    }).catch(() => { this.markError = 'failed'; });
  }

  copy() {
    const s = this.status;
    if (!s) return null;
    return {
      enabled: s.enabled, count: s.count,
      files: (s.files || []).map((f) => ({ name: f.name, points: f.points, problems: (f.problems || []).slice() })),
      next: s.enabled && s.next ? { kind: s.next.kind, limit: s.next.limit, distM: s.next.distM, over: !!s.next.over } : null,
      section: s.enabled && s.section ? { ...s.section } : null,
      drawn: this.layer.getVisible() ? this.source.getFeatures().length : 0,
    };
  }
}
