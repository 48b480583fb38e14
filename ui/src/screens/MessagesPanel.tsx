// The bottom panel's Messages tab: the messages between the user and the department admins, marked
// read while the tab is open, and the box to write to them.
import { useEffect, useRef, useState } from "react";
import { errorText } from "../errors";
import { dateTimeText } from "../format";
import { appStore, useApp } from "./useApp";

export function MessagesPanel() {
  const inbox = useApp((s) => s.inbox);
  const org = useApp((s) => s.org);
  const [text, setText] = useState("");
  const [sending, setSending] = useState(false);
  const list = useRef<HTMLOListElement>(null);
  const me = org?.user?.id;
  const department = org?.department?.name || "department";

  useEffect(() => {
    void appStore.getState().loadInbox();
  }, []);
  // On every new inbox, not only on a new count: an answer read before the marks went out may
  // bring the count back within one render, and it must be marked again.
  useEffect(() => {
    if (inbox.unread > 0) void appStore.getState().markInboxRead();
    list.current?.lastElementChild?.scrollIntoView({ block: "end" });
  }, [inbox]);

  const send = async () => {
    const body = text.trim();
    if (!body || sending) return;
    // The box empties as the message goes out, as in any chat; a failure gives the text back.
    setSending(true);
    setText("");
    try {
      await appStore.getState().sendMessage(body);
    } catch (err) {
      setText((now) => now || text);
      appStore.getState().toast("error", errorText(err));
    }
    setSending(false);
  };

  return (
    <div className="messages-panel">
      {inbox.messages.length === 0 ? (
        <p className="muted messages-empty">
          No messages yet. Your department admins can write to you here, and you can write to them.
        </p>
      ) : (
        <ol className="messages-list" ref={list} aria-label="Messages">
          {inbox.messages.map((m) => {
            const own = me !== undefined && m.from_user_id === me;
            return (
              <li key={m.id} className={`message${own ? " own" : ""}`}>
                <div className="message-body">{m.body}</div>
                <div className="message-meta">
                  {own ? "You" : m.from_name}
                  {m.audience === "all" ? " · to everyone" : ""}
                  {m.at ? ` · ${dateTimeText(m.at)}` : ""}
                </div>
              </li>
            );
          })}
        </ol>
      )}
      <div className="messages-form">
        <textarea
          rows={2}
          aria-label="Message"
          placeholder={`Write to the ${department} admins…`}
          value={text}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter" && (e.ctrlKey || e.metaKey)) {
              e.preventDefault();
              void send();
            }
          }}
        />
        <button type="button" className="primary" disabled={sending || !text.trim()} onClick={() => void send()}>
          Send
        </button>
      </div>
    </div>
  );
}
