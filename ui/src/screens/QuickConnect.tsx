// The toolbar's quick-connect form: protocol, host, user, password and port; the password field is
// cleared once the connect starts.
import { useState } from "react";
import type { Protocol } from "../api";
import { quickConnect, readQuickFields } from "./quickConnect";
import { defaultPort, quickChoices } from "./sites";
import { appStore, useApp } from "./useApp";
import "./panes.css";

export function QuickConnect() {
  const connecting = useApp((s) => s.tabs.find((t) => t.id === s.activeTabId)?.status === "connecting");
  const protocols = useApp((s) => s.protocols);
  const [protocol, setProtocol] = useState<Protocol>("sftp");
  const [host, setHost] = useState("");
  const [username, setUsername] = useState("");
  const [password, setPassword] = useState("");
  const [port, setPort] = useState("");
  return (
    <form
      className="quick-connect"
      aria-label="Quick connect"
      onSubmit={(e) => {
        e.preventDefault();
        const target = readQuickFields(protocols, { protocol, host, port, username });
        if ("error" in target) {
          appStore.getState().toast("error", target.error);
          return;
        }
        const typed = password;
        setPassword("");
        void quickConnect(target, typed);
      }}
    >
      <select aria-label="Protocol" value={protocol} onChange={(e) => setProtocol(e.target.value as Protocol)}>
        {quickChoices(protocols).map(({ value, label }) => (
          <option key={value} value={value}>
            {label}
          </option>
        ))}
      </select>
      <input aria-label="Host" placeholder="Host" spellCheck={false} value={host} onChange={(e) => setHost(e.target.value)} />
      <input aria-label="Username" placeholder="Username" spellCheck={false} value={username} onChange={(e) => setUsername(e.target.value)} />
      <input aria-label="Password" placeholder="Password" type="password" autoComplete="off" value={password} onChange={(e) => setPassword(e.target.value)} />
      <input
        aria-label="Port"
        className="port"
        placeholder={String(defaultPort(protocols, protocol))}
        inputMode="numeric"
        value={port}
        onChange={(e) => setPort(e.target.value.replace(/\D/g, ""))}
      />
      <button type="submit" disabled={connecting}>
        Quickconnect
      </button>
    </form>
  );
}
