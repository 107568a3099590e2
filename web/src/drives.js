// 行程: the recorded drives Quorvane lists (/drives), newest first, each with its figures; a click shows one.

const pad = (n) => String(n).padStart(2, '0');

// "2026-12-14 08:15" (with `seconds`, ":03"), at `timeZone` hours from UTC.
export function localText(ms, timeZone, seconds = false) {
  if (!Number.isFinite(ms)) return '';
  const d = new Date(ms + timeZone * 3600000);
  const text = `${d.getUTCFullYear()}-${pad(d.getUTCMonth() + 1)}-${pad(d.getUTCDate())} ${pad(d.getUTCHours())}:${pad(d.getUTCMinutes())}`;
  return seconds ? `${text}:${pad(d.getUTCSeconds())}` : text;
}

// "1:05:12", "0:04:30".
export function durationText(s) {
  if (s === null || s === undefined || !Number.isFinite(s)) return '—';
  const whole = Math.round(s);
  return `${Math.floor(whole / 3600)}:${pad(Math.floor((whole % 3600) / 60))}:${pad(whole % 60)}`;
}

export function distanceText(m) {
  if (m === null || m === undefined || !Number.isFinite(m)) return '—';
  return m < 1000 ? `${Math.round(m)} m` : `${(m / 1000).toFixed(m < 100000 ? 2 : 1)} km`;
}

export function speedText(kmh) {
  return kmh === null || kmh === undefined || !Number.isFinite(kmh) ? '—' : `${kmh.toFixed(1)} km/h`;
}

// The speed classes the drive is coloured by, and its legend.
export const SPEED_CLASSES = [
  { below: 20, color: '#c62828', label: '< 20' },
  { below: 40, color: '#ef6c00', label: '20–40' },
  { below: 60, color: '#f9a825', label: '40–60' },
  { below: 80, color: '#7cb342', label: '60–80' },
  { below: 100, color: '#2e7d32', label: '80–100' },
  { below: 130, color: '#1565c0', label: '100–130' },
  { below: Infinity, color: '#6a1b9a', label: '≥ 130' },
];
export const UNKNOWN_SPEED = '#757575';

export function speedClass(kmh) {
  if (!Number.isFinite(kmh)) return -1;
  return SPEED_CLASSES.findIndex((c) => kmh < c.below);
}

export class DrivesPanel {
  // `onChoose(entry)` when a drive is clicked.
  constructor(panel, listElement, onChoose) {
    this.panel = panel;
    this.listElement = listElement;
    this.onChoose = onChoose;
    this.drives = [];
    this.timeZone = 0;
    this.loaded = false;
    this.chosen = null;
  }

  // Read again from the program each time: a drive saved meanwhile is there.
  async load() {
    try {
      const answer = await fetch('/drives', { cache: 'no-store' });
      if (answer.ok) {
        const list = await answer.json();
        this.timeZone = Number.isFinite(list.timeZone) ? list.timeZone : 0;
        this.drives = Array.isArray(list.drives) ? list.drives : [];
      }
    } catch (err) {
      console.error('Quorvane: the drives could not be listed', err);
    }
    this.loaded = true;
    this.render();
    return this.drives;
  }

  find(name) {
    return this.drives.find((d) => d.name === name) || null;
  }

  render() {
    const items = this.drives.map((d) => {
      const li = document.createElement('li');
      li.dataset.name = d.name;
      const empty = !d.error && !d.points;  // a file with no track point (waypoints only): nothing to show
      if (d.error || empty) li.className = 'unreadable';
      else if (d.kind === 'kml') li.className = 'placesonly';
      if (this.chosen === d.name) li.classList.add('chosen');
      const head = document.createElement('div');
      head.className = 'when';
      head.textContent = d.start ? localText(Date.parse(d.start), this.timeZone) : d.name;
      li.append(head);
      if (d.error) {
        const why = document.createElement('div');
        why.className = 'why';
        why.textContent = d.error;
        li.append(why);
      } else {
        const figures = document.createElement('dl');
        const add = (term, value, known = true) => {
          const dt = document.createElement('dt');
          dt.textContent = term;
          const dd = document.createElement('dd');
          dd.textContent = value;
          if (!known) dd.className = 'unknown';
          figures.append(dt, dd);
        };
        add('时长', durationText(d.durationS), d.durationS != null);
        add('距离', distanceText(d.distanceM));
        add('行驶', durationText(d.movingS), d.movingS != null);
        add('均速', speedText(d.averageKmh), d.averageKmh != null);
        add('最高', speedText(d.topKmh), d.topKmh != null);
        li.append(figures);
        if (!empty) li.addEventListener('click', () => this.onChoose(d));
      }
      const files = document.createElement('div');
      files.className = 'files';
      for (const name of d.files || []) {
        const lower = name.toLowerCase();
        if (!d.error && (lower.endsWith('.gpx') || lower.endsWith('.kml'))) {
          const a = document.createElement('a');
          a.href = `/drives/${encodeURIComponent(d.id)}/${encodeURIComponent(name)}`;
          a.textContent = name;
          a.addEventListener('click', (e) => e.stopPropagation());
          files.append(a);
        } else {
          const span = document.createElement('span');
          span.textContent = name;
          files.append(span);
        }
      }
      li.append(files);
      return li;
    });
    if (!items.length) {
      const li = document.createElement('li');
      li.className = 'empty';
      li.textContent = '还没有记录的行程（按面板上的记录按钮开始记录）';
      items.push(li);
    }
    this.listElement.replaceChildren(...items);
  }

  // What window.quorvane.drives tells: the list as shown.
  shown() {
    return this.drives.map((d) => ({
      name: d.name,
      kind: d.kind,
      files: (d.files || []).slice(),
      error: d.error || null,
      start: d.start || null,
      durationS: d.durationS ?? null,
      distanceM: d.distanceM ?? null,
      movingS: d.movingS ?? null,
      averageKmh: d.averageKmh ?? null,
      topKmh: d.topKmh ?? null,
      points: d.points ?? 0,
    }));
  }
}
