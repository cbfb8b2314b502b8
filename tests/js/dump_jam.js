// Dumps every message of a JAM base as the fidonet-jam parser reads it, one
// fact a line, byte values in hex so that nothing is lost to a code page:
//   msg <i> <MessageNumber> <ToCRC> <crc of to> <MSGIDcrc> <crc of msgid> <REPLYcrc> <crc of reply>
//   attr <i> <Attribute> <DateProcessed>   in hex and decimal (with --attributes)
//   field <i> <name> <hex>       from, to, subj, msgid, replyid, origAddr, toAddr
//   sub <i> <LoID> <hex>         every subfield in order
//   text <i> <hex>               the text as decodeMessage gives it (CR as LF)
//   count <n>
// Usage: node dump_jam.js <base path without extension> [--attributes]
'use strict';
const JAM = require('fidonet-jam');

const base = JAM(process.argv[2]);
const attributes = process.argv.includes('--attributes');
const opts = { defaultEncoding: 'latin1', useDefaultIfUnknown: true };
const hex = s => Buffer.from(s, 'latin1').toString('hex');
const crc = s => (s === undefined ? 'none' : base.crc32(s, { encoding: 'latin1' }).toString(16));

base.readAllHeaders((err, headers) => {
  if (err) { console.error('readAllHeaders: ' + err.message); process.exit(1); }
  const out = [];
  let pending = headers.length;
  const finish = () => {
    out.push('count ' + headers.length);
    process.stdout.write(out.join('\n') + '\n');
  };
  if (pending === 0) { finish(); return; }
  const lines = new Array(headers.length);
  headers.forEach((h, i) => {
    const d = base.decodeHeader(h, opts);
    const l = [];
    l.push(['msg', i, h.MessageNumber, base.indexStructure[i].ToCRC.toString(16), crc(d.to),
            h.MSGIDcrc.toString(16), crc(d.msgid), h.REPLYcrc.toString(16), crc(d.replyid)].join(' '));
    if (attributes) l.push(['attr', i, h.Attribute.toString(16), h.DateProcessed].join(' '));
    for (const name of ['from', 'to', 'subj', 'msgid', 'replyid', 'origAddr', 'toAddr']) {
      if (d[name] !== undefined) l.push(['field', i, name, hex(d[name])].join(' '));
    }
    h.Subfields.forEach(sf => l.push(['sub', i, sf.LoID, sf.Buffer.toString('hex')].join(' ')));
    base.decodeMessage(h, opts, (e, text) => {
      if (e) { console.error('decodeMessage: ' + e.message); process.exit(1); }
      l.push(['text', i, hex(text)].join(' '));
      lines[i] = l.join('\n');
      if (--pending === 0) { out.push(...lines); finish(); }
    });
  });
});
