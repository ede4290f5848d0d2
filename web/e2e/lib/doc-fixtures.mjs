// Small documents of every kind the document panel takes, made in memory: each holds `marker`,
// so a test can tell that the service read the text out of it.
import { crc32 } from 'node:zlib'

/** A zip archive of stored (uncompressed) members, enough for the service's docx and xlsx reader. */
export function zip(members) {
  const locals = []
  const centrals = []
  let offset = 0
  for (const [name, text] of Object.entries(members)) {
    const nameBytes = Buffer.from(name)
    const data = Buffer.from(text)
    const crc = crc32(data)
    const local = Buffer.alloc(30)
    local.writeUInt32LE(0x04034b50, 0)
    local.writeUInt16LE(20, 4) // version needed
    local.writeUInt16LE(0x0800, 6) // names in UTF-8
    local.writeUInt32LE(crc, 14)
    local.writeUInt32LE(data.length, 18)
    local.writeUInt32LE(data.length, 22)
    local.writeUInt16LE(nameBytes.length, 26)
    const central = Buffer.alloc(46)
    central.writeUInt32LE(0x02014b50, 0)
    central.writeUInt16LE(20, 4)
    central.writeUInt16LE(20, 6)
    central.writeUInt16LE(0x0800, 8)
    central.writeUInt32LE(crc, 16)
    central.writeUInt32LE(data.length, 20)
    central.writeUInt32LE(data.length, 24)
    central.writeUInt16LE(nameBytes.length, 28)
    central.writeUInt32LE(offset, 42)
    locals.push(local, nameBytes, data)
    centrals.push(central, nameBytes)
    offset += local.length + nameBytes.length + data.length
  }
  const directory = Buffer.concat(centrals)
  const end = Buffer.alloc(22)
  end.writeUInt32LE(0x06054b50, 0)
  end.writeUInt16LE(centrals.length / 2, 8)
  end.writeUInt16LE(centrals.length / 2, 10)
  end.writeUInt32LE(directory.length, 12)
  end.writeUInt32LE(offset, 16)
  return Buffer.concat([...locals, directory, end])
}

const XML = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
const escapeXml = (text) => text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')

const RELATIONSHIPS = 'http://schemas.openxmlformats.org/package/2006/relationships'
const OFFICE_DOCUMENT = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument'

/** An Office Open XML package: its parts (path -> [content type, xml]) and its main part's path. */
function officePackage(main, parts) {
  const overrides = Object.entries(parts).map(([path, [type]]) => `<Override PartName="/${path}" ContentType="${type}"/>`)
  return zip({
    '[Content_Types].xml':
      XML +
      '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">' +
      `<Default Extension="rels" ContentType="${RELS}"/>` +
      '<Default Extension="xml" ContentType="application/xml"/>' +
      overrides.join('') +
      '</Types>',
    '_rels/.rels': XML + `<Relationships xmlns="${RELATIONSHIPS}"><Relationship Id="rId1" Type="${OFFICE_DOCUMENT}" Target="${main}"/></Relationships>`,
    ...Object.fromEntries(Object.entries(parts).map(([path, [, xml]]) => [path, XML + xml])),
  })
}

const WORD_MAIN = 'application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml'
const SHEET_MAIN = 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml'
const WORKSHEET = 'application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml'
const RELS = 'application/vnd.openxmlformats-package.relationships+xml'

function docx(marker) {
  return officePackage('word/document.xml', {
    'word/document.xml': [
      WORD_MAIN,
      '<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>' +
        `<w:p><w:r><w:t>${escapeXml(marker)}</w:t></w:r></w:p>` +
        '<w:p><w:r><w:t>第二段：季度总结与计划。</w:t></w:r></w:p>' +
        '</w:body></w:document>',
    ],
  })
}

function xlsx(marker) {
  return officePackage('xl/workbook.xml', {
    'xl/workbook.xml': [
      SHEET_MAIN,
      '<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">' +
        '<sheets><sheet name="数据" sheetId="1" r:id="rId1"/></sheets></workbook>',
    ],
    'xl/_rels/workbook.xml.rels': [
      RELS,
      `<Relationships xmlns="${RELATIONSHIPS}">` +
        '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>' +
        '</Relationships>',
    ],
    'xl/worksheets/sheet1.xml': [
      WORKSHEET,
      '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>' +
        `<row r="1"><c r="A1" t="inlineStr"><is><t>${escapeXml(marker)}</t></is></c><c r="B1"><v>42</v></c></row>` +
        '<row r="2"><c r="A2" t="inlineStr"><is><t>销量</t></is></c><c r="B2"><v>7</v></c></row>' +
        '</sheetData></worksheet>',
    ],
  })
}

/** A one-page PDF whose text is `marker` (ASCII), with a correct cross-reference table. */
function pdf(marker) {
  const stream = `BT /F1 18 Tf 40 100 Td (${marker.replace(/[()\\]/g, '\\$&')}) Tj ET`
  const objects = [
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 200] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>',
    `<< /Length ${stream.length} >>\nstream\n${stream}\nendstream`,
    '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>',
  ]
  let body = '%PDF-1.4\n'
  const offsets = []
  objects.forEach((object, i) => {
    offsets.push(body.length)
    body += `${i + 1} 0 obj\n${object}\nendobj\n`
  })
  const xref = body.length
  body += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`
  for (const at of offsets) body += `${String(at).padStart(10, '0')} 00000 n \n`
  body += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`
  return Buffer.from(body, 'latin1')
}

/**
 * One document per kind, named `<kind>-<marker>.<ext>`: {name, mimeType, buffer} as Playwright's
 * `setInputFiles` takes them. `marker` must be ASCII (the PDF font has no other letters).
 */
export function documentsOfEveryKind(marker) {
  return [
    { name: `plain-${marker}.txt`, mimeType: 'text/plain', buffer: Buffer.from(`${marker}\n文档的第二行。\n`) },
    { name: `notes-${marker}.md`, mimeType: 'text/markdown', buffer: Buffer.from(`# ${marker}\n\n- 第一条\n- 第二条\n`) },
    { name: `table-${marker}.csv`, mimeType: 'text/csv', buffer: Buffer.from(`名称,数量\n${marker},3\n`) },
    { name: `word-${marker}.docx`, mimeType: 'application/vnd.openxmlformats-officedocument.wordprocessingml.document', buffer: docx(marker) },
    { name: `sheet-${marker}.xlsx`, mimeType: 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet', buffer: xlsx(marker) },
    { name: `paper-${marker}.pdf`, mimeType: 'application/pdf', buffer: pdf(marker) },
  ]
}
