// One tab's file editor: loads the file with the command of its side, edits it in the code
// component, and saves only through the review of its changes. A save carries the opened file's
// modification time and size, so a change made by someone else in the meantime is asked about
// ("File changed on the server") and overwritten only when the user says so.
import { useEffect, useRef, useState } from "react";
import type { TextFile } from "../api";
import { errorText } from "../errors";
import { sizeText } from "../format";
import { Icon } from "../screens/Icon";
import { appStore } from "../screens/useApp";
import { createCodeEditor, languageFor, type CodeEditor } from "./codeEditor";
import { isHtmlPage, liveAddress, previewBase, reviewOf, utf8Length, type EditorTarget } from "./editorModel";

interface Props {
  target: EditorTarget;
  shown: boolean;
  dark: boolean;
  onUnsaved: (unsaved: boolean) => void;
  onClose: () => void;
}

const st = () => appStore.getState();
const ask = (title: string, message: string, confirmLabel: string) =>
  st().showDialog({ kind: "confirm", title, message, confirmLabel, danger: true }) as Promise<boolean | null>;

const read = (t: EditorTarget) => st().readEditorFile(t);
const write = (t: EditorTarget, content: string, expected: TextFile | null) => st().writeEditorFile(t, content, expected);

export function FileEditor({ target, shown, dark, onUnsaved, onClose }: Props) {
  const host = useRef<HTMLDivElement>(null);
  const editor = useRef<CodeEditor | null>(null);
  const loaded = useRef<TextFile | null>(null);
  const confirmButton = useRef<HTMLButtonElement>(null);
  const [file, setFile] = useState<TextFile | null>(null);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [unsaved, setUnsavedState] = useState(false);
  const [saving, setSaving] = useState(false);
  const [cursor, setCursor] = useState({ line: 1, column: 1 });
  const [bytes, setBytes] = useState(0);
  const [wrap, setWrap] = useState(false);
  const [languageName, setLanguageName] = useState("Plain text");
  const [review, setReview] = useState<string | null>(null);
  const savingRef = useRef(false);
  const onUnsavedRef = useRef(onUnsaved);
  onUnsavedRef.current = onUnsaved;

  const setUnsaved = (value: boolean) => {
    setUnsavedState(value);
    onUnsavedRef.current(value);
  };

  const load = async () => {
    setLoading(true);
    setError(null);
    try {
      const got = await read(target);
      loaded.current = got;
      setFile(got);
      setBytes(got.size);
      editor.current?.setText(got.content);
      setUnsaved(false);
    } catch (err) {
      setError(errorText(err));
    }
    setLoading(false);
  };

  useEffect(() => {
    if (!host.current) return;
    const made = createCodeEditor(host.current, dark, {
      onText(text) {
        if (loaded.current) setUnsaved(text !== loaded.current.content);
        setBytes(utf8Length(text));
      },
      onCursor: (line, column) => setCursor({ line, column }),
    });
    editor.current = made;
    const language = languageFor(target.name);
    if (language) {
      setLanguageName(language.name);
      made.loadLanguage(language);
    }
    void load().then(() => made.view.focus());
    return () => {
      made.view.destroy();
      editor.current = null;
    };
    // The editor is made once per tab; its target never changes.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => editor.current?.setDark(dark), [dark]);
  useEffect(() => editor.current?.setWrap(wrap), [wrap]);
  useEffect(() => {
    if (review !== null) confirmButton.current?.focus();
  }, [review]);
  useEffect(() => {
    if (shown && review === null) editor.current?.view.focus();
  }, [shown, review]);

  const live = liveAddress(target);
  const html = isHtmlPage(target.name);
  const broken = error !== null;
  const canReview = unsaved && !saving && !loading && !broken;

  const startReview = () => {
    if (!canReview || !editor.current) return;
    setReview(editor.current.text());
  };
  const backToEditing = () => {
    if (saving) return;
    setReview(null);
    editor.current?.view.focus();
  };

  const confirmSave = async () => {
    if (review === null || savingRef.current || loading || broken) return;
    savingRef.current = true;
    setSaving(true);
    const text = review;
    try {
      let saved: TextFile;
      try {
        saved = await write(target, text, loaded.current);
      } catch (err) {
        if (!errorText(err).includes("changed on the server")) throw err;
        const overwrite = await ask(
          "File changed on the server",
          `${target.name} was changed by someone else after you opened it.\n\nOverwrite their changes with yours? Choose Cancel to keep editing; you can copy your text and reload.`,
          "Overwrite",
        );
        if (!overwrite) {
          setReview(null);
          editor.current?.view.focus();
          return;
        }
        saved = await write(target, text, null);
      }
      const now = { ...saved, content: text };
      loaded.current = now;
      setFile(now);
      setUnsaved((editor.current?.text() ?? text) !== text);
      setReview(null);
      st().toast("success", `Saved ${target.name}`);
      void st().announceEditorSaved(target);
    } catch (err) {
      st().toast("error", `Could not save ${target.name}: ${errorText(err)}`);
    } finally {
      savingRef.current = false;
      setSaving(false);
    }
  };

  const reload = async () => {
    if (unsaved && !(await ask("Reload file", "Reload from disk and discard your unsaved changes?", "Discard and reload"))) return;
    await load();
  };

  const previewInBrowser = async () => {
    if (!html || loading || broken || !editor.current) return;
    try {
      await st().previewInBrowser(target.name, editor.current.text(), previewBase(live), target.side === "local" ? target.path : null);
      if (target.side === "remote" && !live)
        st().toast("info", "Opened a preview. To load the page's images and styles too, add the site's Website URL in Site Manager.");
    } catch (err) {
      st().toast("error", errorText(err));
    }
  };

  const openLive = async () => {
    if (!live) return;
    try {
      await st().openUrl(live);
      if (unsaved) st().toast("info", "The live page shows the last saved version. Save to see your changes there.");
    } catch (err) {
      st().toast("error", errorText(err));
    }
  };

  // These keys are the file editor's: they do not reach the window's keys.
  const onKey = (e: React.KeyboardEvent) => {
    const mod = e.ctrlKey || e.metaKey;
    const key = e.key.toLowerCase();
    if (mod && !e.shiftKey && key === "s") {
      e.preventDefault();
      e.stopPropagation();
      if (review === null) startReview();
      else void confirmSave();
    } else if (mod && e.shiftKey && key === "p") {
      e.preventDefault();
      e.stopPropagation();
      void previewInBrowser();
    } else if (e.key === "Escape" && review !== null) {
      e.preventDefault();
      e.stopPropagation();
      backToEditing();
    }
  };

  const summary = review === null ? null : reviewOf(file?.content ?? "", review);
  const state = review !== null ? "Reviewing changes" : unsaved ? "Unsaved changes" : "Saved";

  return (
    <div className="file-editor" hidden={!shown} onKeyDown={onKey}>
      <div className="toolbar editor-toolbar">
        <span className="editor-place" title={target.path}>
          {target.location} · {target.path}
        </span>
        <span className="spacer" />
        {review === null ? (
          <>
            {html && (
              <button type="button" disabled={loading || broken} title="Show this page, including unsaved changes, in your browser (⌘/Ctrl+Shift+P)" onClick={() => void previewInBrowser()}>
                Preview in browser
              </button>
            )}
            {live && (
              <button type="button" title={`Open ${live}`} onClick={() => void openLive()}>
                Open live page
              </button>
            )}
            <button type="button" aria-pressed={wrap} className={wrap ? "toggled" : undefined} title="Wrap long lines" onClick={() => setWrap(!wrap)}>
              Wrap
            </button>
            <button type="button" disabled={loading || saving} title="Reload from the server" onClick={() => void reload()}>
              Reload
            </button>
            <button type="button" className="primary" disabled={!canReview} title="Preview changes, then save (⌘/Ctrl+S)" onClick={startReview}>
              Save…
            </button>
          </>
        ) : (
          <>
            <button type="button" disabled={saving} title="Back to editing (Esc)" onClick={backToEditing}>
              Back to editing
            </button>
            <button ref={confirmButton} type="button" className="primary" title="Write these changes (⌘/Ctrl+S)" onClick={() => void confirmSave()}>
              {saving ? "Saving…" : "Confirm save"}
            </button>
          </>
        )}
        <button type="button" className="icon" aria-label="Close file" title="Close (⌘/Ctrl+W)" onClick={onClose}>
          <Icon name="close" />
        </button>
      </div>
      {loading && <div className="editor-progress" role="progressbar" aria-label="Loading file" />}
      {broken && (
        <div className="editor-error" role="alert">
          <Icon name="warning" /> {error}
        </div>
      )}
      <div ref={host} className="editor-code" hidden={broken || review !== null} />
      {summary && (
        <div className="editor-review" role="region" aria-label="Review changes before saving">
          <p className="review-summary">
            Review changes before saving <span className="added">+{summary.added}</span> <span className="deleted">−{summary.deleted}</span> lines ·
            nothing is written until you choose Confirm save
          </p>
          {summary.lines.length === 0 ? (
            <p className="muted">No line changes (only whitespace at the end of the file may differ).</p>
          ) : (
            <pre className="review-rows">
              {summary.lines.map((line, i) => (
                <div key={i} className={`review-row ${line[0] === "+" ? "add" : line[0] === "-" ? "del" : line[0] === "⋯" ? "gap" : "same"}`}>
                  {line}
                </div>
              ))}
              {summary.more > 0 && <div className="review-row gap">… {summary.more} more lines not shown</div>}
            </pre>
          )}
        </div>
      )}
      <div className="status-bar editor-status">
        <span>
          Ln {cursor.line}, Col {cursor.column}
        </span>
        <span>{languageName}</span>
        <span>UTF-8</span>
        <span>{sizeText(bytes)}</span>
        <span className="spacer" />
        <span className="editor-state">{state}</span>
      </div>
    </div>
  );
}
