// The tiles' attribution from Config.ini, made safe to show: OpenLayers puts it into innerHTML, so it is
// rebuilt here as text, with a link only where the text holds an http(s) link. Nothing else the text holds
// (forms, images, lookalike buttons, <angle brackets>) becomes part of the page.

const NAMED = { amp: '&', lt: '<', gt: '>', quot: '"', apos: "'", nbsp: '\u00a0', copy: '\u00a9', reg: '\u00ae',
  trade: '\u2122', middot: '\u00b7', ndash: '\u2013', mdash: '\u2014' };

// The few entities attributions use ("&copy;", "&amp;", numbers); any other is left as it is written.
function decode(text) {
  return text.replace(/&(#x[0-9a-f]{1,6}|#[0-9]{1,7}|[a-z]{2,8});/gi, (whole, name) => {
    if (name[0] !== '#') return NAMED[name.toLowerCase()] ?? whole;
    const code = name[1] === 'x' || name[1] === 'X' ? parseInt(name.slice(2), 16) : parseInt(name.slice(1), 10);
    return code > 0 && code <= 0x10ffff && !(code >= 0xd800 && code < 0xe000) ? String.fromCodePoint(code) : whole;
  });
}

function escape(text) {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;')
    .replace(/'/g, '&#39;');
}

const ANCHOR = /<a\s[^>]*?\bhref\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s"'>]+))[^>]*>([\s\S]*?)<\/a\s*>/gi;

// HTML that shows `attribution` as its text, with its http(s) links as links.
export function attributionHtml(attribution) {
  const source = String(attribution ?? '');
  let html = '';
  let at = 0;
  for (const m of source.matchAll(ANCHOR)) {
    html += escape(decode(source.slice(at, m.index)));
    const href = decode(m[1] ?? m[2] ?? m[3]).trim();
    const label = escape(decode(m[4]));
    const link = /^https?:\/\/[^\s<>"'\\]+$/i.test(href);
    html += link ? `<a href="${escape(href)}" target="_blank" rel="noopener noreferrer">${label}</a>` : label;
    at = m.index + m[0].length;
  }
  return html + escape(decode(source.slice(at)));
}
