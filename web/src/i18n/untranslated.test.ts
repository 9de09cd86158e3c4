// No text the app shows is left outside the message catalogue: the
// components' texts, labels, tooltips and placeholders, the notices' titles
// and reasons, and any other literal written as words.

import { readdirSync, readFileSync, statSync } from "node:fs";
import { join, relative } from "node:path";
import ts from "typescript";
import { describe, expect, it } from "vitest";
import { KNOWN_TEXTS } from "./hostTexts";

const SRC = join(__dirname, "..");
// Names, not words: the app's, the image formats', a key's.
const NAMES = new Set(["Skevo", "PNG", "SVG", "Esc"]);
// Where names are data: each language in its own name, the host's English
// texts the page knows by form, the themes' and fonts' names.
const DATA_FILES = new Set(["i18n/languages.ts", "i18n/hostTexts.ts", "theme/registry.tsx"]);
const SHOWN_ATTRIBUTES = new Set(["label", "title", "aria-label", "placeholder", "description", "alt", "nothingFoundMessage"]);
const SHOWN_PROPERTIES = new Set(["title", "reason", "retryLabel", "label", "description", "placeholder", "message"]);
const NOTICE_CALLS = new Set(["reportFailure", "showNotice", "alert", "confirm"]);
// Calls whose texts are for the logs, the time-out's label, or an error the
// page knows by form.
const NOT_SHOWN = /^(console\.\w+|withTimeout|performance\.\w+|timed)$/;

// Errors the page throws are shown through the forms it knows them by.
const words = (text: string) =>
  /[A-Za-z]{2}/.test(text) && !NAMES.has(text.replace(/\$\{[^}]*\}/g, "").trim()) && !KNOWN_TEXTS.some((known) => known.sample === text || known.form.test(text.replace(/\$\{\}/g, "1")));

function sourceFiles(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return sourceFiles(path);
    return /\.tsx?$/.test(name) && !/\.(test|bench|fixture)\.tsx?$/.test(name) && !name.endsWith(".d.ts") ? [path] : [];
  });
}

// The string literals an expression may evaluate to.
function literals(node: ts.Node | undefined, found: ts.Node[] = []): ts.Node[] {
  if (!node) return found;
  if (ts.isStringLiteral(node) || ts.isNoSubstitutionTemplateLiteral(node)) {
    if (words(node.text)) found.push(node);
  } else if (ts.isTemplateExpression(node)) {
    if (words([node.head.text, ...node.templateSpans.map((span) => span.literal.text)].join("${}"))) found.push(node);
  } else if (ts.isConditionalExpression(node)) {
    literals(node.whenTrue, found);
    literals(node.whenFalse, found);
  } else if (ts.isBinaryExpression(node) && [ts.SyntaxKind.BarBarToken, ts.SyntaxKind.QuestionQuestionToken, ts.SyntaxKind.AmpersandAmpersandToken, ts.SyntaxKind.PlusToken].includes(node.operatorToken.kind)) {
    literals(node.left, found);
    literals(node.right, found);
  } else if (ts.isParenthesizedExpression(node)) {
    literals(node.expression, found);
  }
  return found;
}

function calleeName(node: ts.CallExpression | ts.NewExpression): string {
  return node.expression.getText();
}

function untranslated(path: string): string[] {
  const source = ts.createSourceFile(path, readFileSync(path, "utf8"), ts.ScriptTarget.Latest, true, path.endsWith("x") ? ts.ScriptKind.TSX : ts.ScriptKind.TS);
  const found: string[] = [];
  const report = (node: ts.Node) => {
    const { line } = source.getLineAndCharacterOfPosition(node.getStart());
    found.push(`${relative(SRC, path)}:${line + 1} ${node.getText().replace(/\s+/g, " ").trim().slice(0, 80)}`);
  };
  const insideNotShown = (node: ts.Node) => {
    for (let up = node.parent; up && !ts.isSourceFile(up); up = up.parent) {
      if (ts.isImportDeclaration(up)) return true;
      if (ts.isNewExpression(up) && /Error$/.test(calleeName(up))) return true;
      if (ts.isCallExpression(up) && NOT_SHOWN.test(calleeName(up))) return true;
      // Compared with a text that came, not shown.
      if (ts.isBinaryExpression(up) && [ts.SyntaxKind.EqualsEqualsEqualsToken, ts.SyntaxKind.ExclamationEqualsEqualsToken].includes(up.operatorToken.kind)) return true;
    }
    return false;
  };
  const visit = (node: ts.Node) => {
    if (ts.isJsxText(node) && words(node.text.trim())) report(node);
    else if (ts.isJsxExpression(node) && (ts.isJsxElement(node.parent) || ts.isJsxFragment(node.parent))) literals(node.expression).forEach(report);
    else if (ts.isJsxAttribute(node) && SHOWN_ATTRIBUTES.has(node.name.getText())) {
      const value = node.initializer;
      if (value && ts.isStringLiteral(value)) literals(value).forEach(report);
      else if (value && ts.isJsxExpression(value)) literals(value.expression).forEach(report);
    } else if (ts.isCallExpression(node) && NOTICE_CALLS.has(calleeName(node).split(".").pop()!)) literals(node.arguments[0]).forEach(report);
    else if (ts.isPropertyAssignment(node) && SHOWN_PROPERTIES.has(node.name.getText())) literals(node.initializer).forEach(report);
    else if ((ts.isStringLiteral(node) || ts.isNoSubstitutionTemplateLiteral(node) || ts.isTemplateHead(node)) && /^[A-Z][a-z']+[ …]/.test(node.text)) {
      // Anything else written as a sentence or a label.
      const whole = ts.isTemplateHead(node) ? node.parent : node;
      // A label ending in a colon heads a line of the log.
      const text = ts.isTemplateHead(node) ? node.text : (node as ts.StringLiteral).text;
      if (!insideNotShown(whole) && !text.endsWith(":") && literals(whole).length > 0) report(whole);
    }
    ts.forEachChild(node, visit);
  };
  visit(source);
  return [...new Set(found)];
}

describe("the app's texts", () => {
  it("all come from the message catalogue", () => {
    const files = sourceFiles(SRC).filter((path) => !DATA_FILES.has(relative(SRC, path).split("\\").join("/")));
    expect(files.length).toBeGreaterThan(100);
    expect(files.flatMap(untranslated)).toEqual([]);
  });

  it("are found wherever they are written", () => {
    // The scan itself, on a component written the old way.
    const path = join(__dirname, "untranslated.fixture.tsx");
    expect(untranslated(path).map((line) => line.replace(/^[^ ]+ /, "")).sort()).toEqual([
      '"Delete forever"',
      '"Failed to save"',
      '"Nothing here yet"',
      '"Try again"',
      '"Untitled drawing"',
      "Saved",
      "`Moved ${count} drawings`",
    ]);
  });
});
