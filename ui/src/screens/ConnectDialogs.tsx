// The dialogs of connecting: an unknown host key to trust, a changed host key that stopped the
// connection, and the server's own login questions (keyboard-interactive), queued in arrival order
// and answered one at a time. Server texts (names, instructions, questions) are shown as text.
import { useEffect, useState } from "react";
import type { AuthPrompt } from "../api";
import { PRODUCT_NAME } from "../product";
import { Dialog } from "./Dialog";
import { appStore } from "./useApp";
import "./panes.css";

export function HostKeyDialog({
  host,
  algorithm,
  fingerprint,
  answer,
}: {
  host: string;
  algorithm: string;
  fingerprint: string;
  answer: (trust: boolean) => void;
}) {
  return (
    <Dialog title="Unknown host key" width={540} onClose={() => answer(false)}>
      <p>
        This is the first time you are connecting to <b>{host}</b>. {PRODUCT_NAME} cannot confirm that the server is
        really who it claims to be.
      </p>
      <dl className="key-rows">
        <dt>Key type</dt>
        <dd data-field="algorithm">{algorithm}</dd>
        <dt>Fingerprint</dt>
        <dd className="mono" data-field="fingerprint">
          {fingerprint}
        </dd>
      </dl>
      <p className="muted">
        Compare this fingerprint with the one your server administrator or hosting provider gives you. If they match,
        trust the key. It is remembered for this host and port, and you will be warned if it ever changes.
      </p>
      <div className="actions">
        <button type="button" onClick={() => answer(false)}>
          Cancel
        </button>
        <button type="button" className="primary" autoFocus onClick={() => answer(true)}>
          Trust and connect
        </button>
      </div>
    </Dialog>
  );
}

export function MismatchDialog({ host, fingerprint, answer }: { host: string; fingerprint: string; answer: () => void }) {
  return (
    <Dialog title="Host key has changed" icon="warning" width={560} danger className="key-changed" onClose={answer}>
      <p>
        <b>{host}</b> presented a different host key than the one you trusted before. This can mean someone is
        intercepting the connection (a man-in-the-middle attack), or that the server was reinstalled.
      </p>
      <p>The connection was stopped. No password was sent.</p>
      <dl className="key-rows">
        <dt>New fingerprint</dt>
        <dd className="mono" data-field="fingerprint">
          {fingerprint}
        </dd>
      </dl>
      <p className="muted">
        If your administrator confirms the server key really changed, remove the old key under Settings → Known hosts
        and connect again.
      </p>
      <div className="actions">
        <button type="button" className="primary" autoFocus onClick={answer}>
          Close
        </button>
      </div>
    </Dialog>
  );
}

// Questions that ask for a one-time code get the numeric keyboard and the code autofill hint.
const CODE_QUESTION = /code|token|otp|verification/i;

function PromptForm({ prompt, answer }: { prompt: AuthPrompt; answer: (answers: string[] | null) => void }) {
  const [answers, setAnswers] = useState(() => prompt.prompts.map(() => ""));
  return (
    <Dialog title={prompt.name || "The server asks for more"} width={440} onClose={() => answer(null)}>
      <form
        onSubmit={(e) => {
          e.preventDefault();
          answer(answers);
        }}
      >
        <p className="muted">{prompt.server} needs this to finish logging in.</p>
        {prompt.instructions && <p className="instructions">{prompt.instructions}</p>}
        {prompt.prompts.map((q, i) => {
          const code = CODE_QUESTION.test(q.prompt);
          return (
            <label key={i}>
              {q.prompt.trim() || "Answer"}
              <input
                type={q.echo ? "text" : "password"}
                autoFocus={i === 0}
                autoComplete={code ? "one-time-code" : "off"}
                inputMode={code ? "numeric" : undefined}
                value={answers[i]}
                onChange={(e) => setAnswers((a) => a.map((v, j) => (j === i ? e.target.value : v)))}
              />
            </label>
          );
        })}
        <div className="actions">
          <button type="button" onClick={() => answer(null)}>
            Cancel
          </button>
          <button type="submit" className="primary">
            Continue
          </button>
        </div>
      </form>
    </Dialog>
  );
}

// Listens to "auth-prompt" for the life of the window; shows the first waiting prompt.
export function AuthPromptDialog() {
  const [queue, setQueue] = useState<AuthPrompt[]>([]);
  useEffect(() => {
    let stop: (() => void) | null = null;
    let gone = false;
    void appStore.getState().onAuthPrompt((p) => setQueue((q) => [...q, p])).then((un) => (gone ? un() : (stop = un)));
    return () => {
      gone = true;
      stop?.();
    };
  }, []);
  const first = queue[0];
  if (!first) return null;
  const answer = (answers: string[] | null) => {
    // Sent without waiting: the back end drops answers it no longer waits for.
    void appStore.getState().authPromptAnswer(first.id, answers).catch(() => {});
    setQueue((q) => q.slice(1));
  };
  return <PromptForm key={first.id} prompt={first} answer={answer} />;
}
