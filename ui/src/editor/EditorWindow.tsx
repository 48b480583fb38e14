// The editor window's page: one tab per file taken from the back end's queue (at start and on every
// "editor-open"), each tab's editor kept alive while it is open. Closing with unsaved files asks
// first: on the window's own close request ("window-close-requested") and when the main window is
// closed ("app-quit-requested", which then ends the program). In the phone layout the same editor is
// a full-screen dialog of the main window, left through its "Close editor" button or its last tab.
import { useCallback, useEffect, useRef, useState } from "react";
import { DialogHost, Toasts } from "../screens/Layers";
import { Icon } from "../screens/Icon";
import { appStore } from "../screens/useApp";
import { cycleTab, selectAfterClose, selectedKey, tabKey, takeTargets, unsavedQuestion, windowTitle, type EditorTarget } from "./editorModel";
import { FileEditor } from "./FileEditor";
import "./editor.css";

const ask = (message: string) =>
  appStore.getState().showDialog({ kind: "confirm", title: "Unsaved changes", message, confirmLabel: "Discard changes", danger: true }) as Promise<
    boolean | null
  >;
const destroyWindow = () => appStore.getState().destroyWindow().catch(() => undefined);

// Dark when the document says so, light for any other theme, else as the system prefers.
function isDark(): boolean {
  const theme = document.documentElement.getAttribute("data-theme");
  if (theme !== null) return theme === "dark";
  return window.matchMedia?.("(prefers-color-scheme: dark)").matches ?? false;
}

function useDark(): boolean {
  const [dark, setDark] = useState(isDark);
  useEffect(() => {
    const media = window.matchMedia?.("(prefers-color-scheme: dark)");
    const update = () => setDark(isDark());
    // Inside the main window (phone layout) the main window sets the attribute on this document.
    const watch = typeof MutationObserver === "function" ? new MutationObserver(update) : null;
    watch?.observe(document.documentElement, { attributes: true, attributeFilter: ["data-theme"] });
    // The main window stores its theme; the same origin's storage tells this window.
    const onStorage = (e: StorageEvent) => {
      if (e.key !== "zav.theme") return;
      const root = document.documentElement;
      if (e.newValue === "light" || e.newValue === "dark") root.setAttribute("data-theme", e.newValue);
      else root.removeAttribute("data-theme");
      update();
    };
    window.addEventListener("storage", onStorage);
    media?.addEventListener("change", update);
    return () => {
      window.removeEventListener("storage", onStorage);
      media?.removeEventListener("change", update);
      watch?.disconnect();
    };
  }, []);
  return dark;
}

// `inPage`: the phone form, shown inside the main window until `onLeave`.
export function EditorWindow({ inPage = null }: { inPage?: { onLeave: () => void } | null }) {
  const [tabs, setTabs] = useState<EditorTarget[]>([]);
  const [chosen, setChosen] = useState<string | null>(null);
  const [unsaved, setUnsaved] = useState<Record<string, boolean>>({});
  const dark = useDark();
  const tabsRef = useRef(tabs);
  tabsRef.current = tabs;
  const unsavedRef = useRef(unsaved);
  unsavedRef.current = unsaved;
  const chosenRef = useRef(chosen);
  chosenRef.current = chosen;
  const inPageRef = useRef(inPage);
  inPageRef.current = inPage;
  const phone = inPage !== null;
  // The last tab closed: the window goes, or the phone form is left.
  const leave = useCallback(() => {
    if (inPageRef.current) inPageRef.current.onLeave();
    else void destroyWindow();
  }, []);

  const keys = tabs.map(tabKey);
  const selected = selectedKey(keys, chosen);
  const current = tabs.find((t) => tabKey(t) === selected) ?? null;

  const take = useCallback(async () => {
    let batch: EditorTarget[] = [];
    try {
      batch = await appStore.getState().editorTakePending();
    } catch {
      batch = [];
    }
    if (!batch.length) return;
    const next = takeTargets(tabsRef.current, batch);
    tabsRef.current = next.tabs;
    setTabs(next.tabs);
    setChosen(next.selected);
  }, []);

  // Goes on only when nothing is unsaved or the user lets the changes go.
  const settle = useCallback(async () => {
    const names = tabsRef.current.filter((t) => unsavedRef.current[tabKey(t)]).map((t) => t.name);
    const question = unsavedQuestion(names);
    return question === null || Boolean(await ask(question));
  }, []);

  useEffect(() => {
    void take();
    const st = appStore.getState();
    const stops = [st.onEditorOpen(() => void take())];
    // Only a window of its own is closed by the shell; the phone form is left by its close button.
    if (!phone)
      stops.push(
        st.onQuitRequested(() => {
          void settle().then((go) => go && st.quitApp().catch(() => undefined));
        }),
        st.onWindowCloseRequested(() => {
          void settle().then((go) => go && destroyWindow());
        }),
      );
    return () => stops.forEach((s) => void s.then((stop) => stop()));
  }, [take, settle, phone]);

  const title = windowTitle(current?.name ?? null, current ? Boolean(unsaved[tabKey(current)]) : false);
  useEffect(() => {
    if (phone) return; // the main window keeps its own title
    document.title = title;
    appStore.getState().setWindowTitle(title).catch(() => undefined);
  }, [title, phone]);

  const closeEditor = useCallback(async () => {
    if (await settle()) inPageRef.current?.onLeave();
  }, [settle]);

  const closeTab = useCallback(async (key: string) => {
    const tab = tabsRef.current.find((t) => tabKey(t) === key);
    if (!tab) return;
    if (
      unsavedRef.current[key] &&
      !(await appStore.getState().showDialog({
        kind: "confirm",
        title: "Unsaved changes",
        message: `Close ${tab.name} without saving your changes?`,
        confirmLabel: "Discard changes",
        danger: true,
      }))
    )
      return;
    const all = tabsRef.current.map(tabKey);
    if (all.length === 1) {
      leave();
      return;
    }
    const left = tabsRef.current.filter((t) => tabKey(t) !== key);
    tabsRef.current = left;
    setTabs(left);
    setUnsaved((u) => {
      const { [key]: _gone, ...rest } = u;
      return rest;
    });
    setChosen((c) => selectAfterClose(all, key, selectedKey(all, c)));
  }, [leave]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!(e.ctrlKey || e.metaKey)) return;
      const all = tabsRef.current.map(tabKey);
      if (e.key === "Tab") {
        e.preventDefault();
        setChosen((c) => cycleTab(all, selectedKey(all, c), e.shiftKey));
      } else if (e.key.toLowerCase() === "w" && !e.shiftKey) {
        e.preventDefault();
        const now = selectedKey(all, chosenRef.current);
        if (now) void closeTab(now);
      } else return;
      // Inside the main window its own Ctrl+W (close the session tab) must not run as well.
      if (phone) e.stopImmediatePropagation();
    };
    window.addEventListener("keydown", onKey, { capture: phone });
    return () => window.removeEventListener("keydown", onKey, { capture: phone });
  }, [closeTab, phone]);

  return (
    <div className={`editor-window${phone ? " in-page" : ""}`} {...(phone ? { role: "dialog", "aria-modal": true, "aria-label": "Editor" } : {})}>
      <div className="tab-bar editor-tabs" role="tablist" aria-label="Open files">
        {phone && (
          <button type="button" className="icon" aria-label="Close editor" title="Close editor" onClick={() => void closeEditor()}>
            <Icon name="close" />
          </button>
        )}
        {tabs.map((t) => {
          const key = tabKey(t);
          return (
            <div
              key={key}
              role="tab"
              aria-selected={key === selected}
              className={`tab editor-tab${key === selected ? " active" : ""}`}
              title={`${t.location} · ${t.path}`}
              onMouseDown={(e) => {
                if (e.button === 1) {
                  e.preventDefault();
                  void closeTab(key);
                }
              }}
              onClick={() => setChosen(key)}
            >
              <span className="editor-tab-name">
                <Icon name={t.side === "remote" ? "server" : "file"} /> {t.name}
                {unsaved[key] && (
                  <span className="unsaved-mark" aria-label="Unsaved changes">
                    ●
                  </span>
                )}
              </span>
              <button
                type="button"
                className="icon"
                aria-label={`Close ${t.name}`}
                title="Close (⌘/Ctrl+W)"
                onClick={(e) => {
                  e.stopPropagation();
                  void closeTab(key);
                }}
              >
                <Icon name="close" size={13} />
              </button>
            </div>
          );
        })}
      </div>
      <div className="editor-body">
        {tabs.length === 0 && <p className="editor-empty muted">Choose Edit (F4) on a file in ZAV Courier to open it here.</p>}
        {tabs.map((t) => {
          const key = tabKey(t);
          return (
            <FileEditor
              key={key}
              target={t}
              shown={key === selected}
              dark={dark}
              onUnsaved={(value) => setUnsaved((u) => (Boolean(u[key]) === value ? u : { ...u, [key]: value }))}
              onClose={() => void closeTab(key)}
            />
          );
        })}
      </div>
      {/* Inside the main window, its own dialog host and toasts serve the editor. */}
      {!phone && <DialogHost store="" />}
      {!phone && <Toasts />}
    </div>
  );
}
