// A drive's speed and height against time or distance, drawn by uPlot, with every point of the drive: uPlot
// draws a pixel column's many points as one stroke, so a 10-hour drive at 10 Hz stays quick to draw and to move
// over. A break in the drive is a gap in both lines.
import uPlot from 'uplot';
import 'uplot/dist/uPlot.min.css';

// A Date whose local reading is the time at `timeZone` hours from UTC: uPlot writes its time axis from the
// browser's local time, the drive's times are told in the program's time zone.
const zoned = (timeZone) => (seconds) => {
  const ms = (seconds + timeZone * 3600) * 1000;
  return new Date(ms + new Date(ms).getTimezoneOffset() * 60000);
};

const pad = (n) => String(n).padStart(2, '0');
// "08:15", or "08:15:03" where the marks lie closer than a minute.
const clock = (date, seconds) =>
  `${pad(date.getHours())}:${pad(date.getMinutes())}${seconds ? `:${pad(date.getSeconds())}` : ''}`;
const LEGEND_PX = 28;  // uPlot's line of values under the plot

export class Profile {
  // `onHover(index or null)` as the pointer moves over it; `onPick(index)` on a click.
  constructor(element, { onHover, onPick }) {
    this.element = element;
    this.onHover = onHover;
    this.onPick = onPick;
    this.plot = null;
    this.rows = null;       // the data row of each point
    this.pointOf = null;    // the point of each data row; -1 for a gap
    this.byDistance = false;
    this.quiet = false;     // the cursor is being set from the map: not a hover
    this.head = document.createElement('div');
    this.head.className = 'qv-playhead';
  }

  // Draws `drive` anew; the number of its points in the profile.
  show(drive, timeZone, byDistance) {
    this.drive = drive;
    this.timeZone = timeZone;
    this.byDistance = byDistance || !drive.timed;
    const n = drive.count;
    const breaks = drive.segmentStarts.length - 1;
    const x = new Float64Array(n + breaks);
    const kmh = new Array(n + breaks);
    const ele = new Array(n + breaks);
    this.rows = new Int32Array(n);
    this.pointOf = new Int32Array(n + breaks);
    const base = Number.isFinite(drive.startMs) ? drive.startMs / 1000 : 0;
    let r = 0;
    for (let i = 0; i < n; i++) {
      if (i > 0 && drive.segment[i] !== drive.segment[i - 1]) {
        // A row of nothing between the segments: the lines break there.
        x[r] = this.byDistance ? drive.dist[i] / 1000 : base + (drive.t[i - 1] + drive.t[i]) / 2;
        kmh[r] = null;
        ele[r] = null;
        this.pointOf[r++] = -1;
      }
      x[r] = this.byDistance ? drive.dist[i] / 1000 : base + drive.t[i];
      kmh[r] = Number.isFinite(drive.kmh[i]) ? drive.kmh[i] : null;
      ele[r] = Number.isFinite(drive.ele[i]) ? drive.ele[i] : null;
      this.rows[i] = r;
      this.pointOf[r++] = i;
    }
    this.destroyPlot();
    const width = Math.max(200, this.element.clientWidth);
    const height = Math.max(100, this.element.clientHeight - LEGEND_PX);
    const local = zoned(timeZone);
    this.plot = new uPlot({
      width,
      height,
      tzDate: local,
      scales: { x: { time: !this.byDistance }, kmh: { range: (u, min, max) => [0, Math.max(10, max * 1.1)] } },
      series: [
        { label: this.byDistance ? '距离' : '时间',
          value: (u, v) => (v == null ? '' : this.byDistance ? `${v.toFixed(2)} km` : clock(local(v), true)) },
        { label: '速度', scale: 'kmh', stroke: '#1565c0', width: 1.5, points: { show: false },
          value: (u, v) => (v == null ? '--' : `${v.toFixed(1)} km/h`) },
        { label: '海拔', scale: 'm', stroke: '#8d6e63', width: 1, points: { show: false },
          value: (u, v) => (v == null ? '--' : `${Math.round(v)} m`) },
      ],
      axes: [
        { values: (u, splits) => splits.map((v) => (this.byDistance ? `${v} km`
          : clock(local(v), splits.length > 1 && splits[1] - splits[0] < 60))) },
        { scale: 'kmh', values: (u, splits) => splits.map((v) => `${v}`), label: 'km/h', size: 44 },
        { scale: 'm', side: 1, grid: { show: false }, label: 'm', size: 50 },
      ],
      cursor: { drag: { x: false, y: false }, points: { size: 6 } },
      hooks: {
        setCursor: [(u) => {
          if (this.quiet) return;
          const row = u.cursor.idx;
          this.onHover(row == null ? null : this.pointNear(row));
        }],
      },
    }, [x, kmh, ele], this.element);
    this.plot.over.appendChild(this.head);
    this.plot.over.addEventListener('click', () => {
      const row = this.plot.cursor.idx;
      if (row != null) this.onPick(this.pointNear(row));
    });
    this.plot.over.addEventListener('mouseleave', () => this.onHover(null));
    return n;
  }

  // The point of a row, or for a gap the point after it.
  pointNear(row) {
    return this.pointOf[row] >= 0 ? this.pointOf[row] : this.pointOf[row + 1];
  }

  // The cursor on point `index`, as if the pointer were there.
  mark(index) {
    if (!this.plot) return;
    const row = this.rows[index];
    const left = this.plot.valToPos(this.plot.data[0][row], 'x');
    this.quiet = true;
    this.plot.setCursor({ left, top: this.plot.over.clientHeight / 2 });
    this.quiet = false;
  }

  // The playback's moment: a line across the profile.
  playhead(index) {
    if (!this.plot || index === null) {
      this.head.hidden = true;
      return;
    }
    const left = this.plot.valToPos(this.plot.data[0][this.rows[index]], 'x');
    this.head.hidden = false;
    this.head.style.transform = `translateX(${Math.round(left)}px)`;
  }

  resize() {
    if (this.plot) {
      this.plot.setSize({ width: Math.max(200, this.element.clientWidth),
        height: Math.max(100, this.element.clientHeight - LEGEND_PX) });
    }
  }

  destroyPlot() {
    if (this.plot) this.plot.destroy();
    this.plot = null;
  }
}
