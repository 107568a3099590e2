// Looking back at a recorded drive: the list, the drive over the map, its profile and its playback. While a
// drive is shown the page's vehicle is the replayed one; the live position stays on the map as a grey dot, and
// "回到实时" gives the page back to the live drive. Nothing of it reaches the program: the panel, Google Earth,
// the recording and other pages go on as they were.
import { boundingExtent } from 'ol/extent.js';
import { getPointResolution } from 'ol/proj.js';
import { DriveData } from './drive_data.js';
import { DriveView } from './drive_view.js';
import { DrivesPanel, SPEED_CLASSES, UNKNOWN_SPEED, localText, speedText } from './drives.js';
import { Playback, SPEEDS } from './playback.js';
import { Profile } from './profile.js';

const $ = (id) => document.getElementById(id);
const SEEK_STEPS = 1000;

export class Review {
  // `toMap`: [lon, lat] to the view's coordinates, in the datum drawn, and `fromMap` back; `onChange(active)` when a drive is shown
  // or the page goes back to the live drive.
  // `onFollow(id, file)`, where this page may set the route: the drive shown is driven again.
  constructor({ map, view, toMap, fromMap, onChange, onFollow }) {
    this.onFollow = onFollow;
    this.map = map;
    this.view = view;
    this.toMap = toMap;
    this.fromMap = fromMap;
    this.onChange = onChange;
    this.panel = new DrivesPanel($('drives'), $('drivelist'), (d) => this.showDrive(d.name));
    this.driveView = new DriveView(map);
    this.profile = new Profile($('profile'), {
      onHover: (i) => this.mark(i),
      onPick: (i) => this.seekTo(this.drive.t[i]),
    });
    this.marked = null;      // the point marked on the map and the profile
    this.drive = null;
    this.playback = null;
    this.shown = null;       // { name, drawnAt, profilePoints }
    this.tolerance = 0;      // metres: points closer than this to the last drawn are left out of the line
    this.opening = 0;        // which showDrive is the newest
    this.lastSeekValue = -1;
  }

  get active() {
    return !!this.drive;
  }

  get motion() {
    return this.playback ? this.playback.motion : null;
  }

  start() {
    $('drivesbutton').hidden = false;
    $('drivesbutton').addEventListener('click', () => this.togglePanel());
    $('drivesclose').addEventListener('click', () => { $('drives').hidden = true; });
    $('backlive').addEventListener('click', () => this.live());
    $('followdrive').hidden = !this.onFollow;
    $('followdrive').addEventListener('click', () => {
      // Its GPX where it has one (times and heights), else its KML.
      const files = (this.entry && this.entry.files) || [];
      const file = files.find((f) => /\.gpx$/i.test(f)) || files.find((f) => /\.kml$/i.test(f));
      if (this.onFollow && file) this.onFollow(this.entry.id, file);
    });
    $('playpause').addEventListener('click', () => (this.playback && this.playback.playing ? this.pause() : this.play()));
    $('playspeed').replaceChildren(...SPEEDS.map((s) => new Option(`${s}×`, String(s))));
    $('playspeed').value = '16';
    $('playspeed').addEventListener('change', () => {
      if (this.playback) this.playback.setSpeed(Number($('playspeed').value), performance.now());
    });
    $('seek').max = String(SEEK_STEPS);
    $('seek').addEventListener('input', () => {
      if (this.drive) this.seekTo((Number($('seek').value) / SEEK_STEPS) * this.drive.duration);
    });
    $('profilex').addEventListener('change', () => this.drawProfile());
    $('legend').replaceChildren(...[...SPEED_CLASSES.map((c) => [c.color, c.label]), [UNKNOWN_SPEED, '无速度']].map(([color, label]) => {
      const span = document.createElement('span');
      const swatch = document.createElement('i');
      swatch.style.background = color;
      span.append(swatch, label);
      return span;
    }));
    // A click on the drive's line marks its nearest point, on the map and on the profile.
    this.map.on('singleclick', (e) => {
      if (!this.drive || !this.driveView.hit(e.pixel)) return;
      const i = this.drive.nearest(this.fromMap(e.coordinate));
      this.mark(i);
      this.profile.mark(i);
    });
    // Closer in, the line is drawn again with the points the first view left out.
    this.map.on('moveend', () => {
      if (!this.drive) return;
      const wanted = this.groundPerPixel();
      if (wanted < this.tolerance / 2) this.drawLine(wanted);
    });
    window.addEventListener('resize', () => this.profile.resize());
    this.panel.load();
  }

  // The view's metres per pixel where it looks.
  groundPerPixel() {
    return this.view.getResolution() * getPointResolution('EPSG:3857', 1, this.view.getCenter());
  }

  async togglePanel() {
    const panel = $('drives');
    panel.hidden = !panel.hidden;
    if (!panel.hidden) await this.panel.load();
  }

  async showDrive(name) {
    const opening = ++this.opening;
    this.shown = null;
    if (!this.panel.loaded || !this.panel.find(name)) await this.panel.load();
    const entry = this.panel.find(name);
    if (!entry || entry.error || !entry.points) throw new Error(`no drive ${name} to show`);
    const answer = await fetch(`/drives/${encodeURIComponent(entry.id)}`, { cache: 'no-store' });
    if (!answer.ok) throw new Error(`the drive ${name} could not be read (${answer.status})`);
    const json = await answer.json();
    if (opening !== this.opening) return;  // another drive was chosen meanwhile
    const drive = new DriveData(json);
    this.drive = drive;
    this.entry = entry;
    this.panel.chosen = name;
    this.panel.render();
    this.shown = null;
    this.marked = null;
    document.body.classList.add('reviewing');
    $('review').hidden = false;
    $('reviewname').textContent = localText(drive.startMs, this.panel.timeZone) || name;
    this.map.updateSize();
    this.onChange(true);
    // The whole drive in view, then drawn as finely as that view shows it.
    const corners = [];
    if (drive.count) {
      const [w, s, e, n] = drive.extent();
      for (const c of [[w, s], [e, n], [w, n], [e, s]]) corners.push(this.toMap(c));
      this.view.fit(boundingExtent(corners), { size: this.map.getSize(), padding: [40, 40, 40, 40], maxZoom: 18 });
    }
    this.drawLine(this.groundPerPixel());
    const profilePoints = this.drawProfile();
    const speed = this.playback ? this.playback.speed : Number($('playspeed').value) || 16;
    this.playback = new Playback(drive, speed);
    this.playback.seek(0, performance.now());
    this.update();
    // Shown once the map has drawn it (the profile is drawn by then: uPlot draws before the next frame).
    this.map.once('postrender', () => {
      if (this.drive === drive) this.shown = { name, drawnAt: performance.now(), profilePoints };
    });
    this.map.render();
  }

  mark(index) {
    this.marked = index;
    this.driveView.markAt(index);
  }

  // What window.quorvane.driveShown tells: the drive drawn, and the moment marked (ISO 8601 UTC).
  shownStatus() {
    if (!this.shown) return null;
    const i = this.marked;
    const ms = i === null ? NaN : this.drive.startMs + this.drive.t[i] * 1000;
    return { ...this.shown, markedAt: Number.isFinite(ms) ? new Date(Math.round(ms)).toISOString() : null,
      marks: this.drive.marks.map((m) => ({ name: m.name, lat: m.lat, lon: m.lon, t: m.t })) };
  }

  drawLine(toleranceM) {
    this.tolerance = toleranceM;
    this.driveView.show(this.drive, this.toMap, toleranceM);
  }

  drawProfile() {
    const byDistance = $('profilex').value === 'distance';
    const n = this.profile.show(this.drive, this.panel.timeZone, byDistance);
    $('profilex').value = this.profile.byDistance ? 'distance' : 'time';
    $('profilex').disabled = !this.drive.timed;
    return n;
  }

  // The line and the dots again, in the datum now drawn.
  redraw() {
    if (!this.drive) return;
    this.drawLine(this.tolerance);
  }

  seekTo(t) {
    if (!this.playback) return;
    this.playback.seek(t, performance.now());
    this.update();
  }

  seek(iso) {
    if (!this.drive) throw new Error('no drive shown');
    this.seekTo((Date.parse(iso) - this.drive.startMs) / 1000);
  }

  play(speed) {
    if (!this.playback) throw new Error('no drive shown');
    if (speed !== undefined) $('playspeed').value = String(speed);
    this.playback.play(performance.now(), speed);
    this.update();
  }

  pause() {
    if (!this.playback) return;
    this.playback.pause(performance.now());
    this.update();
  }

  live() {
    this.opening++;
    this.drive = null;
    this.playback = null;
    this.shown = null;
    this.panel.chosen = null;
    this.panel.render();
    this.driveView.clear();
    this.profile.destroyPlot();
    $('review').hidden = true;
    document.body.classList.remove('reviewing');
    this.map.updateSize();
    this.onChange(false);
  }

  // Each frame: the playback moves on, and what shows it follows.
  frame(now, liveLonLat) {
    if (!this.playback) return;
    this.playback.tick(now);
    this.driveView.liveAt(liveLonLat);
    this.update();
  }

  update() {
    const p = this.playback;
    const d = this.drive;
    const here = d.at(p.t);
    $('playpause').textContent = p.playing ? '❚❚' : '▶';
    $('playpause').disabled = !d.timed;
    const seekValue = d.duration > 0 ? Math.round((p.t / d.duration) * SEEK_STEPS) : 0;
    if (seekValue !== this.lastSeekValue) {
      $('seek').value = String(seekValue);
      this.lastSeekValue = seekValue;
    }
    $('seek').disabled = !d.timed;
    this.profile.playhead(d.timed ? here.index : null);
    const when = d.timed ? localText(d.startMs + p.t * 1000, this.panel.timeZone, true) : '';
    const set = (id, value) => {
      const el = $(id);
      if (el.textContent !== value) el.textContent = value;
    };
    set('reviewtime', when);
    set('replayinfo', `回放 ${p.speed}× ${when}`);
    set('speed', Number.isFinite(here.kmh) ? (Math.round(here.kmh * 10) / 10 + 0).toFixed(1) : '--');
  }

  // For window.quorvane.
  replayStatus() {
    if (!this.playback) return null;
    const ms = this.drive.startMs + this.playback.t * 1000;
    return {
      drive: this.entry.name,
      at: Number.isFinite(ms) ? new Date(Math.round(ms)).toISOString() : null,
      speed: this.playback.speed,
      playing: this.playback.playing,
    };
  }
}
