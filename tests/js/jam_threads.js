// Prints what the fidonet-jam parser makes of a JAM base's threads and
// last-read records, one fact a line:
//   info <basemsgnum> <activemsgs>
//   msg <MessageNumber> <parent number or 0> <child numbers, comma-separated, or -> <text hex>
//   lastread <UserID> <LastRead> <HighRead>
// Numbers are the messages' own; the parser's thread calls give positions
// in its index, turned back into numbers here.
// Usage: node jam_threads.js <base path without extension>
'use strict';
const JAM = require('fidonet-jam');

const base = JAM(process.argv[2]);
const opts = { defaultEncoding: 'latin1', useDefaultIfUnknown: true };
const fail = (what, err) => { console.error(what + ': ' + err.message); process.exit(1); };

base.readAllHeaders((err, headers) => {
  if (err) fail('readAllHeaders', err);
  base.readFixedHeaderInfoStruct(err => {
    if (err) fail('readFixedHeaderInfoStruct', err);
    const out = ['info ' + base.fixedHeader.basemsgnum + ' ' + base.fixedHeader.activemsgs];
    const numberAt = pos => (pos === null ? 0 : headers[pos - 1].MessageNumber);
    const next = i => {
      if (i === headers.length) {
        base.readJLR(err => {
          if (err) fail('readJLR', err);
          for (const l of base.lastreads) out.push(['lastread', l.UserID, l.LastRead, l.HighRead].join(' '));
          process.stdout.write(out.join('\n') + '\n');
        });
        return;
      }
      base.getParentNumber(i + 1, (err, parent) => {
        if (err) fail('getParentNumber', err);
        base.getChildrenNumbers(i + 1, (err, children) => {
          if (err) fail('getChildrenNumbers', err);
          base.decodeMessage(headers[i], opts, (err, text) => {
            if (err) fail('decodeMessage', err);
            const kids = children.length ? children.map(numberAt).join(',') : '-';
            out.push(['msg', headers[i].MessageNumber, numberAt(parent), kids,
                      Buffer.from(text, 'latin1').toString('hex')].join(' '));
            setImmediate(next, i + 1);
          });
        });
      });
    };
    next(0);
  });
});
