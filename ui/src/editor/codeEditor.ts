// The code component of one file editor: CodeMirror with its standard set-up, Tab and Shift+Tab
// indenting, and line wrapping, the language and the dark theme switched through compartments.
// The language is found by file name in the catalogue; its grammar loads on demand.
import { indentWithTab } from "@codemirror/commands";
import { LanguageDescription } from "@codemirror/language";
import { languages } from "@codemirror/language-data";
import { Compartment, EditorState, Transaction } from "@codemirror/state";
import { oneDark } from "@codemirror/theme-one-dark";
import { EditorView, keymap } from "@codemirror/view";
import { basicSetup } from "codemirror";

export interface CodeEditor {
  view: EditorView;
  setText(text: string): void;
  text(): string;
  setWrap(on: boolean): void;
  setDark(on: boolean): void;
  // Loads the language's grammar and applies it when it arrives.
  loadLanguage(language: LanguageDescription): void;
}

export interface Changes {
  onText(text: string): void;
  onCursor(line: number, column: number): void;
}

export function createCodeEditor(parent: HTMLElement, dark: boolean, changes: Changes): CodeEditor {
  const wrap = new Compartment();
  const theme = new Compartment();
  const language = new Compartment();
  const view = new EditorView({
    parent,
    state: EditorState.create({
      doc: "",
      extensions: [
        basicSetup,
        keymap.of([indentWithTab]),
        wrap.of([]),
        language.of([]),
        theme.of(dark ? oneDark : []),
        EditorView.updateListener.of((u) => {
          if (u.docChanged) changes.onText(u.state.doc.toString());
          if (u.docChanged || u.selectionSet) {
            const head = u.state.selection.main.head;
            const line = u.state.doc.lineAt(head);
            changes.onCursor(line.number, head - line.from + 1);
          }
        }),
      ],
    }),
  });
  return {
    view,
    // A loaded text is no edit: undo never goes back past it.
    setText(text) {
      view.dispatch({
        changes: { from: 0, to: view.state.doc.length, insert: text },
        annotations: Transaction.addToHistory.of(false),
      });
    },
    text: () => view.state.doc.toString(),
    setWrap: (on) => view.dispatch({ effects: wrap.reconfigure(on ? EditorView.lineWrapping : []) }),
    setDark: (on) => view.dispatch({ effects: theme.reconfigure(on ? oneDark : []) }),
    loadLanguage(found) {
      found.load().then(
        (support) => view.dispatch({ effects: language.reconfigure(support) }),
        () => undefined, // a grammar that cannot load leaves the text plain
      );
    },
  };
}

// The catalogue's language for a file name, or null ("Plain text").
export function languageFor(name: string): LanguageDescription | null {
  return LanguageDescription.matchFilename(languages, name);
}
