// The bottom panel's "Terminal" tab: shells on SFTP sites, one terminal emulator per terminal tab.
// Every view stays mounted (hidden when not shown) so sessions outlive tab switches; output comes
// through a byte channel and is written as it comes, with flow control (terminalFeed.ts).
import { FitAddon } from "@xterm/addon-fit";
import { Terminal } from "@xterm/xterm";
import "@xterm/xterm/css/xterm.css";
import { useEffect, useRef, useState } from "react";
import { errorText } from "../errors";
import type { AppStore } from "../store/appStore";
import type { ProfileView } from "../store/backend";
import { Icon } from "./Icon";
import { isSsh } from "./sites";
import { terminalFeed } from "./terminalFeed";
import { appStore, useApp } from "./useApp";
import "./terminal.css";

export interface TerminalTab {
  key: string;
  profileId: string;
  title: string;
}

type ViewState = "connecting" | "open" | "closed";

// The saved site of the active tab, connected or not, when it can run a shell: by the session's
// features while connected, otherwise by its protocol's family in the protocol table.
export function shellSiteOf(s: Pick<AppStore, "tabs" | "activeTabId" | "profiles" | "protocols">): ProfileView | null {
  const tab = s.tabs.find((t) => t.id === s.activeTabId);
  const site = (tab?.profileId && s.profiles.find((p) => p.id === tab.profileId)) || null;
  if (!tab || !site) return null;
  const runs = tab.features ? tab.features.exec : isSsh(s.protocols, site.protocol);
  return runs ? site : null;
}

const styleVar = (name: string, fallback: string) =>
  getComputedStyle(document.documentElement).getPropertyValue(name).trim() || fallback;

// The text that ends a session's output.
export function endLine(status: number | null): string {
  return `[session ended${status === null ? "" : `, exit ${status}`}]`;
}

// Which tab is selected after closing `key`: the first other one when it was selected.
export function afterClose(tabs: TerminalTab[], selected: string | null, key: string): string | null {
  if (selected !== key) return selected;
  return tabs.find((t) => t.key !== key)?.key ?? null;
}

function TerminalView({ tab, shown, onClose }: { tab: TerminalTab; shown: boolean; onClose: () => void }) {
  const host = useRef<HTMLDivElement>(null);
  const parts = useRef<{ term: Terminal; fit: FitAddon } | null>(null);
  const [state, setState] = useState<ViewState>("connecting");
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    const element = host.current!;
    const term = new Terminal({
      fontFamily: styleVar("--mono", "monospace"),
      fontSize: 13,
      cursorBlink: true,
      scrollback: 5000,
      theme: {
        background: styleVar("--panel", "#ffffff"),
        foreground: styleVar("--text", "#000000"),
        cursor: styleVar("--accent", "#1a66d4"),
        selectionBackground: styleVar("--sel", "#d6e4fa"),
      },
    });
    const fit = new FitAddon();
    term.loadAddon(fit);
    term.open(element);
    const refit = () => {
      if (element.offsetParent !== null) fit.fit();
    };
    refit();
    parts.current = { term, fit };
    let removed = false;
    let id: string | null = null;
    const st = appStore.getState();
    const unlisten = st.onTerminalClosed((closed) => {
      if (closed.id !== id) return;
      setState("closed");
      term.write(`\r\n\x1b[2m${endLine(closed.status ?? null)}\x1b[0m\r\n`);
    });
    const input = term.onData((data) => {
      if (id) void st.terminalWrite(id, data).catch(() => {});
    });
    const resize = term.onResize(({ cols, rows }) => {
      if (id) void st.terminalResize(id, cols, rows).catch(() => {});
    });
    term.write(`\x1b[2mConnecting to ${tab.title}…\x1b[0m\r\n`);
    const write = terminalFeed((data, parsed) => term.write(data, parsed));
    st.terminalOpen(tab.profileId, term.cols, term.rows, write).then(
      (opened) => {
        if (removed) {
          void st.terminalClose(opened).catch(() => {});
          return;
        }
        id = opened;
        setState("open");
        term.focus();
      },
      (err) => {
        if (removed) return;
        setState("closed");
        setError(errorText(err));
      },
    );
    const watch = new ResizeObserver(refit);
    watch.observe(element);
    return () => {
      removed = true;
      watch.disconnect();
      void unlisten.then((stop) => stop());
      input.dispose();
      resize.dispose();
      if (id) void st.terminalClose(id).catch(() => {});
      parts.current = null;
      term.dispose();
    };
  }, [tab.profileId, tab.title]);

  useEffect(() => {
    if (!shown || !parts.current) return;
    parts.current.fit.fit();
    parts.current.term.focus();
  }, [shown]);

  const dot = state === "open" ? "dot connected" : state === "connecting" ? "dot connecting" : "dot";
  return (
    <div className="terminal-view" hidden={!shown} data-terminal={tab.key} data-state={state}>
      <div className="terminal-bar">
        <span className={dot} aria-hidden="true" />
        <span>{tab.title}</span>
        {error && <span className="terminal-error">{error}</span>}
        <span className="spacer" />
        <button type="button" aria-label="Close terminal" title="Close terminal" onClick={onClose}>
          ×
        </button>
      </div>
      <div className="terminal-host" ref={host} />
    </div>
  );
}

export function TerminalPanel({ visible }: { visible: boolean }) {
  const sftp = useApp(shellSiteOf);
  const [tabs, setTabs] = useState<TerminalTab[]>([]);
  const [selected, setSelected] = useState<string | null>(null);
  const latest = useRef({ sftp, tabs });
  latest.current = { sftp, tabs };

  const add = (target: ProfileView) => {
    const next: TerminalTab = { key: crypto.randomUUID(), profileId: target.id, title: `${target.username}@${target.host}` };
    setTabs((list) => [...list, next]);
    setSelected(next.key);
  };
  useEffect(() => {
    const onOpen = () => {
      const { sftp: current, tabs: open } = latest.current;
      if (current && !open.some((t) => t.profileId === current.id)) add(current);
    };
    window.addEventListener("zav:open-terminal", onOpen);
    return () => window.removeEventListener("zav:open-terminal", onOpen);
  }, []);
  const close = (key: string) => {
    setSelected(afterClose(tabs, selected, key));
    setTabs((list) => list.filter((t) => t.key !== key));
  };

  return (
    <div className="terminal-panel" hidden={!visible}>
      <div className="terminal-tools">
        {tabs.map((t) => (
          <button key={t.key} type="button" aria-pressed={t.key === selected} onClick={() => setSelected(t.key)}>
            <Icon name="server" /> {t.title}
          </button>
        ))}
        <span className="spacer" />
        <button
          type="button"
          disabled={!sftp}
          title={sftp ? `Open a shell on ${sftp.name}` : "Terminals need an SFTP site in the current tab"}
          onClick={() => sftp && add(sftp)}
        >
          New terminal{sftp ? ` on ${sftp.name}` : ""}
        </button>
      </div>
      {tabs.length === 0 && (
        <p className="muted terminal-empty">
          {sftp ? "Open a terminal to run commands on this server." : "Connect to an SFTP site to open a terminal (FTP has no command line)."}
        </p>
      )}
      {tabs.map((t) => (
        <TerminalView key={t.key} tab={t} shown={visible && t.key === selected} onClose={() => close(t.key)} />
      ))}
    </div>
  );
}
