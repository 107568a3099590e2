// The readouts over the map: the panel's own texts for the fix, the receiver's state, the recording and its
// trip computer.
import { distanceText, durationText, speedText } from './drives.js';

const $ = (id) => document.getElementById(id);
const RECEIVER = { '-1': '未连接接收机', 0: '等待定位', 1: '已定位' };

// Sets an element's text only when it changes: a page standing still draws nothing.
export function text(id, value) {
  const el = $(id);
  if (el.textContent !== value) el.textContent = value;
}

// A speed as the panel writes it: one decimal, no "-0.0".
export const oneDecimal = (kmh) => (Math.round(kmh * 10) / 10 + 0).toFixed(1);

// `liveSpeed`: the newest fix's, once fixes come as they are whole (else the cycle's is shown); `replaying`: a
// drive looked at tells its own speed.
export function showHud(fix, { liveSpeed, replaying }) {
  const t = fix.texts || {};
  $('hud').hidden = false;
  const speed = liveSpeed !== null ? oneDecimal(liveSpeed) : (t.lblSpeed || '').replace(/km\/h$/, '');
  if (!replaying) text('speed', fix.valid && speed ? speed : '--');
  $('weak').hidden = fix.valid;
  text('time', t.lblTime || '');
  text('high', fix.valid ? t.lblHigh || '' : '');
  const pdop = (t.lblAzimuth || '').replace(/^.*:\s*/, '');
  text('pdop', fix.valid ? pdop : '');
  $('pdop').className = fix.valid && fix.pdop > 6.0 ? 'bad' : '';
  text('lat', fix.valid ? t.lblLatitude || '' : '');
  text('lon', fix.valid ? t.lblLongitude || '' : '');
  text('receiver', RECEIVER[fix.receiver.state] || '');
  text('hint', fix.receiver.hint || '');
  $('rec').hidden = !fix.recording.on;
  text('rec', `● 记录轨迹 ${fix.recording.points} 点`);
  // The trip computer: the recording's figures so far, as the drives list will give them.
  const trip = fix.trip;
  $('trip').hidden = !trip;
  if (trip) {
    text('tripdistance', distanceText(trip.distanceM));
    text('tripmoving', durationText(trip.movingS));
    text('tripaverage', speedText(trip.averageKmh));
    text('triptop', speedText(trip.topKmh));
  }
}
