// A recorded drive played back: a motion model of its own, which draws the vehicle as the live fixes are drawn,
// fed each frame the fix the recording gives for the moment replayed. A replay knows where the drive went next:
// each fix lies between two recorded points, with the pace and heading from the one to the other (a recording
// leaves out the points of a standstill, which a live receiver would still send), and is drawn where it lies,
// nothing blended. Time runs `speed` times as fast, so each fix's speed is told that much faster too.
import { Motion } from './motion.js';

export const SPEEDS = [1, 4, 16, 60];

export class Playback {
  constructor(drive, speed = 16) {
    this.drive = drive;
    this.speed = SPEEDS.includes(speed) ? speed : 16;
    this.playing = false;
    this.t = 0;             // the moment replayed: seconds from the drive's first time
    this.motion = new Motion();
    this.wallAt = 0;        // performance.now() when `t` was last set by hand, or play began
    this.tAt = 0;
    this.fed = -1;          // the point last told to the model lies after this one
  }

  get end() {
    return this.drive.duration;
  }

  // Stands the vehicle still at `t`.
  place(now) {
    const here = this.drive.at(this.t);
    this.motion.place(here.lonLat, here.course, now);
    this.fed = here.index;
  }

  play(now, speed) {
    if (speed !== undefined && SPEEDS.includes(speed)) this.speed = speed;
    if (!this.drive.timed) return;
    if (this.t >= this.end) this.t = 0;  // played to its end: from the beginning again
    this.playing = true;
    this.wallAt = now;
    this.tAt = this.t;
    this.place(now);
  }

  pause(now) {
    this.tick(now);
    this.playing = false;
    this.place(now);
  }

  seek(t, now) {
    this.t = Math.min(Math.max(0, t), this.end);
    this.wallAt = now;
    this.tAt = this.t;
    this.place(now);
  }

  setSpeed(speed, now) {
    if (!SPEEDS.includes(speed)) return;
    this.tick(now);
    this.speed = speed;
    this.wallAt = now;
    this.tAt = this.t;
    if (this.playing) this.place(now);  // the fixes told so far ran at the old pace
  }

  // Moves the replayed moment on to `now` and tells the model each fix that has come due.
  tick(now) {
    if (!this.playing) return;
    this.t = this.tAt + ((now - this.wallAt) / 1000) * this.speed;
    if (this.t >= this.end) {
      this.t = this.end;
      this.playing = false;
      this.place(now);
      return;
    }
    const d = this.drive;
    const here = d.at(this.t);
    if (this.fed >= 0 && d.segment[here.index] !== d.segment[this.fed]) {
      // A break: the receiver had lost the sky; the vehicle takes up where the next segment begins.
      this.place(now);
      return;
    }
    this.motion.addFix({
      lon: here.lonLat[0], lat: here.lonLat[1], speedKmh: here.stepKmh * this.speed, course: here.stepCourse, ageMs: 0,
    }, now, false);
    this.fed = here.index;
  }
}
