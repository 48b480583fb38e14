// The program's command table: every command the page may call, by name, typed end to end, and the
// one dispatcher that the web-view bridge hands each request to.
//
// A command is a function and one line in command_table.cpp:
//   Task<Result<Answer>> list(AppState& state, ListArgs args);   // waits: a task on the runtime
//   Result<Answer> app_info(CommandContext& ctx, NoArgs);         // quick: on the main thread
//   t.task<&sites::list>("list_profiles");
//   t.sync<&app_info>("app_info");
// The first parameter is what the body needs (command_context.hpp): the CommandContext, or one
// managed state object by type (state_params.hpp names them). The second, optional, is the
// arguments record (command_args.hpp), taken by value. Answer is any type with a JSON form (a
// json::Record, a list of them, text, a number, ...); Result<void> answers null; JsonText<Shape>
// sends JSON the body wrote itself (json_text.hpp).
//
// The registry does the rest once for every command: it unpacks the arguments by key (the exact texts
// of command_args.hpp, answered as plain text), finds the state object, runs the body, writes the
// answer, and turns a body's CoreError into the page's CommandError object (masked message). It never
// logs arguments: they carry passwords and keys.
//
// Sync commands run and answer before dispatch returns, on the caller's thread (the main thread).
// A body that returns Refusable<A> fails with a plain text (PlainRefusal) instead.
// Task commands are moved into a task of their own on the runtime and answer when they end; the task
// is detached, so a page that reloads does not cancel it. A task's failure is confined to its answer:
// an exception out of a body answers "command {name} failed: {what}" (sync) or the responder's own
// "the command ended without an answer" (task).
//
// Events the back end sends to the page are declared here too (t.event<Payload>("engine")), so the
// page's generated types cover them. The table is filled once at start-up; a name registered twice
// is an error that stops start-up (status()). Filled, the registry is read-only and safe to dispatch
// from any thread.
#pragma once

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/async/task.hpp"
#include "core/error.hpp"
#include "core/json/json.hpp"
#include "desktop/commands/command_args.hpp"
#include "desktop/commands/command_context.hpp"
#include "desktop/commands/json_text.hpp"
#include "desktop/commands/page_types.hpp"
#include "platform/webview/command_request.hpp"

namespace zav::desktop {

enum class Runs : std::uint8_t { Sync, Task };

// What the generator learns of one command.
struct CommandShape {
  std::string name;
  Runs runs = Runs::Task;
  std::string args;    // TypeScript object type of the arguments
  std::string answer;  // TypeScript type of a successful answer ("null" for none)
};
struct EventShape {
  std::string name;
  std::string payload;  // TypeScript type of the payload ("null" for none)
};

// Answers a responder with a body's outcome: the answer's JSON, or the error as a CommandError object.
void answer_outcome(webview::Responder& responder, Result<std::string> outcome);

// A refusal the page gets as a plain text, not a CommandError: a body returns Refusable<A> (or a
// task of it) for the few commands whose failures are texts.
struct PlainRefusal {
  std::string text;
};
template <class A>
using Refusable = std::expected<A, PlainRefusal>;
// A failure the page gets as a CommandError whose message is exactly the body's text (masked), not
// one made from a CoreError: a body returns Failable<A> (or a task of it).
template <class A>
using Failable = std::expected<A, CommandError>;

namespace detail {

template <class F>
struct CommandSignature;
template <class R, class C, class A>
struct CommandSignature<R (*)(C&, A)> {
  using Ret = R;
  using Ctx = C;
  using Args = std::remove_cvref_t<A>;
  static constexpr bool takes_args = true;
  static constexpr bool args_by_value = !std::is_reference_v<A>;
};
template <class R, class C>
struct CommandSignature<R (*)(C&)> {
  using Ret = R;
  using Ctx = C;
  using Args = NoArgs;
  static constexpr bool takes_args = false;
  static constexpr bool args_by_value = true;
};

template <class R>
struct AnswerOf {
  static constexpr bool is_result = false;
};
template <class A>
struct AnswerOf<Result<A>> {
  static constexpr bool is_result = true;
  using type = A;
};
template <class R>
struct AwaitedOf {
  static constexpr bool is_task_of_result = false;
};
template <class A>
struct AwaitedOf<Task<Result<A>>> {
  static constexpr bool is_task_of_result = true;
  using type = Result<A>;
};
template <class A>
struct AnswerOf<Refusable<A>> {
  static constexpr bool is_result = true;
  using type = A;
};
template <class A>
struct AwaitedOf<Task<Refusable<A>>> {
  static constexpr bool is_task_of_result = true;
  using type = Refusable<A>;
};

template <class A>
struct AnswerOf<Failable<A>> {
  static constexpr bool is_result = true;
  using type = A;
};
template <class A>
struct AwaitedOf<Task<Failable<A>>> {
  static constexpr bool is_task_of_result = true;
  using type = Failable<A>;
};

template <class T>
struct IsJsonText : std::false_type {};
template <class Shape>
struct IsJsonText<JsonText<Shape>> : std::true_type {};

template <class A>
Result<std::string> written(Result<A> outcome) {
  if (!outcome) return fail(outcome.error());
  if constexpr (std::is_void_v<A>) {
    return std::string("null");
  } else if constexpr (IsJsonText<A>::value) {
    return std::move(outcome->json);  // a text its body wrote (some are large): handed on, not copied
  } else {
    return json::write(*outcome);
  }
}

template <class A>
void answer(webview::Responder& responder, Result<A> outcome) {
  answer_outcome(responder, written(std::move(outcome)));
}
template <class A>
void answer(webview::Responder& responder, const Refusable<A>& outcome) {
  if (!outcome) return responder.reject_text(outcome.error().text);
  if constexpr (std::is_void_v<A>) {
    answer_outcome(responder, std::string("null"));
  } else {
    answer_outcome(responder, json::write(*outcome));
  }
}

void reject_plain(webview::Responder& responder, CommandError error);
template <class A>
void answer(webview::Responder& responder, const Failable<A>& outcome) {
  if (!outcome) return reject_plain(responder, outcome.error());
  if constexpr (std::is_void_v<A>) {
    answer_outcome(responder, std::string("null"));
  } else {
    answer_outcome(responder, json::write(*outcome));
  }
}

template <class A>
std::string answer_type(PageTypes& types) {
  if constexpr (std::is_void_v<A>) {
    return "null";
  } else {
    return types.type_of<A>();
  }
}

// A state object that was never registered.
std::string missing_state_text(std::string_view command, std::string_view param);

}  // namespace detail

class CommandRegistry {
 public:
  // Where each task command runs: asked once per command, so commands may go to the runtime's
  // workers in turn.
  using Executors = std::function<asio::any_io_executor()>;
  // executor: where task commands run (the runtime's); may be empty when there are none.
  // app: the handle every body gets, through which state objects are found (empty: none).
  explicit CommandRegistry(asio::any_io_executor executor = {}, App app = {}) : app_(std::move(app)) {
    if (executor) executors_ = [executor] { return executor; };
  }
  // Task commands run where `executors` says, asked anew for each.
  static CommandRegistry with_executors(Executors executors, App app) {
    CommandRegistry r({}, std::move(app));
    r.executors_ = std::move(executors);
    return r;
  }

  template <auto F>
  void sync(std::string_view name) {
    using S = detail::CommandSignature<decltype(F)>;
    static_assert(detail::AnswerOf<typename S::Ret>::is_result, "a sync command returns Result<Answer>");
    add(Entry{std::string(name), Runs::Sync, &run_sync<F>, nullptr, &describe<F, Runs::Sync>});
  }

  template <auto F>
  void task(std::string_view name) {
    using S = detail::CommandSignature<decltype(F)>;
    static_assert(detail::AwaitedOf<typename S::Ret>::is_task_of_result,
                  "a task command returns Task<Result<Answer>>");
    static_assert(S::args_by_value, "a task command takes its arguments by value (it outlives the request)");
    add(Entry{std::string(name), Runs::Task, nullptr, &run_task<F>, &describe<F, Runs::Task>});
  }

  // An event the back end sends to the page, with its payload type (void: no payload).
  template <class Payload>
  void event(std::string_view name) {
    add_event(Event{std::string(name), &event_payload<Payload>});
  }

  // The first command or event name registered twice, as an error (start-up stops on it).
  const Status& status() const { return status_; }
  bool contains(std::string_view name) const { return find(name) != nullptr; }

  // The bridge's command handler: false (request untouched) for a name it does not know; otherwise
  // the request's responder is answered now (sync) or when the task ends.
  bool dispatch(webview::CommandRequest& request) const;

  // The page's types of every command and event, in registration order (for the generator).
  std::vector<CommandShape> command_shapes(PageTypes& types) const;
  std::vector<EventShape> event_shapes(PageTypes& types) const;

 private:
  using SyncRun = void (*)(std::string_view name, CommandContext&, std::string_view args,
                           webview::Responder&);
  using TaskRun = Task<void> (*)(std::string name, CommandContext ctx, std::string args,
                                 webview::Responder responder);
  using Describe = void (*)(PageTypes&, CommandShape&);
  struct Entry {
    std::string name;
    Runs runs;
    SyncRun sync;
    TaskRun task;
    Describe describe;
  };
  struct Event {
    std::string name;
    std::string (*payload)(PageTypes&);
  };

  void add(Entry entry);
  void add_event(Event event);
  const Entry* find(std::string_view name) const;

  // Parses and unpacks the arguments; a plain text on failure.
  template <class Args>
  static std::expected<Args, std::string> arguments(std::string_view name, std::string_view args_json) {
    // Repeated keys are kept for the typed readers, which refuse them with their own texts.
    auto parsed = json::parse(args_json, json::ParseOptions{.keep_duplicates = true});
    if (!parsed) return std::unexpected(arguments_not_object_text(name));
    return unpack_args<Args>(name, *parsed);
  }

  // The body's first argument: the context itself, or the registered object it names.
  template <class C>
  static auto state_for(std::string_view name, CommandContext& ctx)
      -> std::expected<std::shared_ptr<C>, std::string> {
    static_assert(NamedState<C>, "a command's first parameter is CommandContext& or a state with StateParam");
    auto object = ctx.app.try_state<C>();
    if (!object) return std::unexpected(detail::missing_state_text(name, StateParam<C>::name));
    return object;
  }

  template <auto F>
  static void run_sync(std::string_view name, CommandContext& ctx, std::string_view args_json,
                       webview::Responder& responder) {
    using S = detail::CommandSignature<decltype(F)>;
    auto args = arguments<typename S::Args>(name, args_json);
    if (!args) return responder.reject_text(args.error());
    if constexpr (std::is_same_v<typename S::Ctx, CommandContext>) {
      detail::answer(responder, call<F>(ctx, std::move(*args)));
    } else {
      auto state = state_for<typename S::Ctx>(name, ctx);
      if (!state) return responder.reject_text(state.error());
      detail::answer(responder, call<F>(**state, std::move(*args)));
    }
  }

  template <auto F>
  static Task<void> run_task(std::string name, CommandContext ctx, std::string args_json,
                             webview::Responder responder) {
    using S = detail::CommandSignature<decltype(F)>;
    auto args = arguments<typename S::Args>(name, args_json);
    if (!args) {
      responder.reject_text(args.error());
      co_return;
    }
    if constexpr (std::is_same_v<typename S::Ctx, CommandContext>) {
      auto pending = call<F>(ctx, std::move(*args));
      auto outcome = co_await std::move(pending);
      detail::answer(responder, std::move(outcome));
    } else {
      auto state = state_for<typename S::Ctx>(name, ctx);
      if (!state) {
        responder.reject_text(state.error());
        co_return;
      }
      // The task holds the object until it ends.
      std::shared_ptr<typename S::Ctx> held = std::move(*state);
      auto pending = call<F>(*held, std::move(*args));
      auto outcome = co_await std::move(pending);
      detail::answer(responder, std::move(outcome));
    }
  }

  template <auto F, class C, class A>
  static auto call(C& ctx, A&& args) {
    if constexpr (detail::CommandSignature<decltype(F)>::takes_args) {
      return F(ctx, std::forward<A>(args));
    } else {
      return F(ctx);
    }
  }

  template <auto F, Runs R>
  static void describe(PageTypes& types, CommandShape& shape) {
    using S = detail::CommandSignature<decltype(F)>;
    shape.runs = R;
    shape.args = types.arguments_of<typename S::Args>();
    if constexpr (R == Runs::Sync) {
      shape.answer = detail::answer_type<typename detail::AnswerOf<typename S::Ret>::type>(types);
    } else {
      using Awaited = typename detail::AwaitedOf<typename S::Ret>::type;
      shape.answer = detail::answer_type<typename detail::AnswerOf<Awaited>::type>(types);
    }
  }

  template <class Payload>
  static std::string event_payload(PageTypes& types) {
    return detail::answer_type<Payload>(types);
  }

  Executors executors_;
  App app_;
  Status status_;
  // By name length, then in registration order: recognising a name costs one index and a few
  // comparisons of equal-length names.
  std::vector<std::vector<Entry>> by_length_;
  std::vector<std::pair<std::size_t, std::size_t>> order_;  // registration order: (length, index)
  std::vector<Event> events_;
};

}  // namespace zav::desktop
