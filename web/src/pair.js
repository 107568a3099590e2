// The page a phone or tablet gets until it is paired: one field for the code shown on the computer, one button;
// or, opened from the QR code, the secret in the address's fragment, which the browser never sends on its own.
import './pair.css';

const $ = (id) => document.getElementById(id);
const WHY = {
  wrong: '配对码不正确',
  expired: '配对码已失效：请在电脑上点“新配对码”',
  failed: '电脑无法完成配对，请再试一次',
  bad: '请输入六位数字',
};

let busy = false;
async function pair(body) {
  if (busy) return;
  busy = true;
  $('pair').disabled = true;
  $('message').textContent = '正在配对…';
  try {
    const r = await fetch('/pair', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(body),
      credentials: 'same-origin',
    });
    const answer = await r.json().catch(() => ({}));
    if (answer.paired) {
      $('message').textContent = '已配对';
      location.replace('/');  // the map, now that the browser holds its key
      return;
    }
    $('message').textContent = WHY[answer.why] || WHY.failed;
  } catch {
    $('message').textContent = '无法连接电脑';
  } finally {
    busy = false;
    $('pair').disabled = false;
  }
}

function typed() {
  const code = $('code').value.trim();
  if (!/^[0-9]{6}$/.test(code)) {
    $('message').textContent = WHY.bad;
    return;
  }
  pair({ code });
}

$('pair').addEventListener('click', typed);
$('code').addEventListener('keydown', (e) => { if (e.key === 'Enter') typed(); });
// The secret goes from the address bar at once: nobody reads it off the screen or the history later.
const secret = new URLSearchParams(location.hash.slice(1)).get('pair');
if (location.hash) history.replaceState(null, '', location.pathname);
if (secret) pair({ secret });
