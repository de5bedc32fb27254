#!/usr/bin/env node
// Writes .proto files from the JavaScript that protoc-gen-es (v1) generated from them, as the
// LiveKit npm packages ship it: every message and enum is a call of makeMessageType() or
// makeEnum() that carries the full type name and each field's number, name, kind, type, label,
// oneof, packing and default. Those calls are run against stand-ins that record them.
//
//   node proto_from_es.js OUT_DIR FILE_pb.js...
//
// Files that a given file imports (./x_pb.js) are read from beside it and written too.
// Anything this script does not understand stops it with an error rather than a wrong file.
"use strict";

const fs = require("fs");
const path = require("path");

const scalarNames = {
  1: "double", 2: "float", 3: "int64", 4: "uint64", 5: "int32", 6: "fixed64", 7: "fixed32",
  8: "bool", 9: "string", 12: "bytes", 13: "uint32", 15: "sfixed32", 16: "sfixed64", 17: "sint32",
  18: "sint64",
};
const wellKnown = {
  Timestamp: ["google.protobuf.Timestamp", "google/protobuf/timestamp.proto"],
  Duration: ["google.protobuf.Duration", "google/protobuf/duration.proto"],
  Empty: ["google.protobuf.Empty", "google/protobuf/empty.proto"],
  Struct: ["google.protobuf.Struct", "google/protobuf/struct.proto"],
  Value: ["google.protobuf.Value", "google/protobuf/struct.proto"],
  ListValue: ["google.protobuf.ListValue", "google/protobuf/struct.proto"],
  Any: ["google.protobuf.Any", "google/protobuf/any.proto"],
};
const fieldKeys = new Set(["no", "name", "kind", "T", "K", "V", "req", "opt", "repeated", "oneof",
                           "packed", "default", "L", "jsonName", "delimited"]);

function fail(message) {
  console.error("proto_from_es: " + message);
  process.exit(1);
}

const files = new Map();  // absolute .js path -> parsed file

function load(jsPath) {
  jsPath = path.resolve(jsPath);
  if (files.has(jsPath)) return files.get(jsPath);
  let source = fs.readFileSync(jsPath, "utf8");
  const header = /@generated from file (\S+) \(package (\S+), syntax (proto[23])\)/.exec(source);
  if (!header) fail(`${jsPath}: no "@generated from file" line`);
  const file = { jsPath, protoName: header[1], pkg: header[2], syntax: header[3], types: [], imports: [] };
  files.set(jsPath, file);

  // The ES module form becomes the CommonJS form, which a Function body can run.
  source = source.replace(/^import\s*\{([^}]*)\}\s*from\s*("[^"]+");/gm, "const {$1} = require($2);");
  source = source.replace(/^export const /gm, "const ");

  const record = (kind) => (typeName, body) => {
    const type = { kind, typeName, body };
    file.types.push(type);
    return type;
  };
  const runtime = { makeMessageType: record("message"), makeEnum: record("enum"), getEnumType: (e) => e };
  const requireStub = (from) => {
    if (from === "@bufbuild/protobuf") {
      return new Proxy({}, {
        get: (_, name) => {
          if (name === "proto2" || name === "proto3") return runtime;
          if (wellKnown[name]) return { wellKnown: name };
          fail(`${jsPath}: unknown import ${String(name)} from @bufbuild/protobuf`);
        },
      });
    }
    if (!from.startsWith("./")) fail(`${jsPath}: unknown import from ${from}`);
    const other = path.join(path.dirname(jsPath), from);
    file.imports.push(other);
    return new Proxy({}, { get: (_, name) => ({ importedFrom: other, name }) });
  };
  new Function("require", "exports", source)(requireStub, {});
  for (const other of file.imports) load(other);
  return file;
}

// The full type name of a field's T, and the .proto file that declares it.
function resolve(file, ref) {
  if (ref && ref.typeName) return ref.typeName;
  if (ref && ref.wellKnown) return wellKnown[ref.wellKnown][0];
  if (ref && ref.importedFrom) {
    const other = load(ref.importedFrom);
    // An imported type is found by the name it was exported under.
    const source = fs.readFileSync(other.jsPath, "utf8");
    const match = new RegExp(`(?:const|export const) ${ref.name} = /\\*@__PURE__\\*/ proto[23]\\.make(?:MessageType|Enum)\\(\\s*"([^"]+)"`).exec(source);
    if (!match) fail(`${file.jsPath}: ${ref.name} is not declared in ${other.jsPath}`);
    return match[1];
  }
  fail(`${file.jsPath}: a field refers to an unknown type`);
}

function wellKnownFile(typeName) {
  for (const [, [name, file]] of Object.entries(wellKnown)) if (name === typeName) return file;
  return null;
}

function literal(value, typeName) {
  if (typeof value === "string") return JSON.stringify(value);
  if (typeof value === "boolean" || typeof value === "number") return String(value);
  if (typeof value === "bigint") return value.toString();
  fail(`a default of ${typeName} cannot be written`);
}

function fieldType(file, field, used) {
  const typeOf = (kind, T) => {
    if (kind === "scalar") {
      if (!scalarNames[T]) fail(`${file.jsPath}: unknown scalar type ${T}`);
      return scalarNames[T];
    }
    if (kind === "message" || kind === "enum") {
      const name = resolve(file, T);
      used.add(name);
      return "." + name;
    }
    fail(`${file.jsPath}: unknown field kind ${kind}`);
  };
  if (field.kind === "map") {
    if (!field.V) fail(`${file.jsPath}: map ${field.name} without a value type`);
    return `map<${typeOf("scalar", field.K)}, ${typeOf(field.V.kind, field.V.T)}>`;
  }
  return typeOf(field.kind, field.T);
}

function writeFile(file, outDir) {
  const prefix = file.pkg + ".";
  const used = new Set();
  // Types nest by name: a.b.Outer.Inner goes inside Outer.
  const nodes = new Map();
  for (const type of file.types) {
    if (!type.typeName.startsWith(prefix)) fail(`${type.typeName} is outside package ${file.pkg}`);
    nodes.set(type.typeName, { type, children: [] });
  }
  const roots = [];
  for (const [name, node] of nodes) {
    const parent = nodes.get(name.slice(0, name.lastIndexOf(".")));
    if (parent && parent.type.kind === "message") parent.children.push(node);
    else roots.push(node);
  }

  const lines = [];
  const emit = (node, indent) => {
    const pad = "  ".repeat(indent);
    const { type } = node;
    const shortName = type.typeName.slice(type.typeName.lastIndexOf(".") + 1);
    if (type.kind === "enum") {
      lines.push(`${pad}enum ${shortName} {`);
      for (const value of type.body) lines.push(`${pad}  ${value.name} = ${value.no};`);
      lines.push(`${pad}}`);
      return;
    }
    lines.push(`${pad}message ${shortName} {`);
    const fields = typeof type.body === "function" ? type.body() : type.body;
    const oneofs = new Map();
    for (const field of fields) {
      for (const key of Object.keys(field)) if (!fieldKeys.has(key)) fail(`${type.typeName}.${field.name}: unknown key ${key}`);
      if (field.delimited) fail(`${type.typeName}.${field.name}: group encoding is not supported`);
      if (field.oneof) {
        if (!oneofs.has(field.oneof)) oneofs.set(field.oneof, []);
        oneofs.get(field.oneof).push(field);
      }
    }
    const written = new Set();
    for (const field of fields) {
      if (field.oneof) {
        if (written.has(field.oneof)) continue;
        written.add(field.oneof);
        lines.push(`${pad}  oneof ${field.oneof} {`);
        for (const member of oneofs.get(field.oneof))
          lines.push(`${pad}    ${fieldType(file, member, used)} ${member.name} = ${member.no};`);
        lines.push(`${pad}  }`);
        continue;
      }
      let label = "";
      if (field.kind === "map") label = "";
      else if (field.repeated) label = "repeated ";
      else if (field.req) label = "required ";
      else if (field.opt) label = "optional ";
      else if (file.syntax === "proto2") fail(`${type.typeName}.${field.name}: proto2 field without a label`);
      const options = [];
      if (field.packed === true && file.syntax === "proto2") options.push("packed = true");
      if (field.packed === false && file.syntax === "proto3") options.push("packed = false");
      if (field.default !== undefined) {
        const value = field.kind === "enum"
          ? field.T.body.find((v) => v.no === field.default).name
          : literal(field.default, type.typeName);
        options.push(`default = ${value}`);
      }
      const suffix = options.length ? ` [${options.join(", ")}]` : "";
      lines.push(`${pad}  ${label}${fieldType(file, field, used)} ${field.name} = ${field.no}${suffix};`);
    }
    for (const child of node.children) emit(child, indent + 1);
    lines.push(`${pad}}`);
  };
  for (const root of roots) emit(root, 0);

  const imports = new Set();
  for (const other of file.imports) imports.add(load(other).protoName);
  for (const name of used) {
    const wk = wellKnownFile(name);
    if (wk) imports.add(wk);
  }
  const head = [`// Written by proto_from_es.js from ${path.basename(file.jsPath)}.`,
                `syntax = "${file.syntax}";`, `package ${file.pkg};`, ""];
  for (const name of [...imports].sort()) head.push(`import "${name}";`);
  if (imports.size) head.push("");
  const text = head.concat(lines).join("\n") + "\n";
  const out = path.join(outDir, file.protoName);
  // Unchanged files keep their time, so protoc and the compiler do not run again.
  if (!fs.existsSync(out) || fs.readFileSync(out, "utf8") !== text) fs.writeFileSync(out, text);
}

const [outDir, ...inputs] = process.argv.slice(2);
if (!outDir || inputs.length === 0) fail("usage: proto_from_es.js OUT_DIR FILE_pb.js...");
fs.mkdirSync(outDir, { recursive: true });
for (const input of inputs) load(input);
for (const file of files.values()) writeFile(file, outDir);
