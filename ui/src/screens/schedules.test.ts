import { describe, expect, it } from "vitest";
import { intervalLabel, newJobTemplate, savedToast, sideText, timetableOfKind, timetableText, withClock } from "./schedules";

describe("scheduled jobs", () => {
  it("says timetables in words", () => {
    const cases: [Parameters<typeof timetableText>[0], string][] = [
      [{ every: "interval", minutes: 120 }, "Every 2 hours"],
      [{ every: "interval", minutes: 90 }, "Every 90 minutes"],
      [{ every: "interval", minutes: 60 }, "Every hour"],
      [{ every: "daily", hour: 6, minute: 5 }, "Every day at 06:05"],
      [{ every: "weekly", weekday: 6, hour: 2, minute: 0 }, "Every Sunday at 02:00"],
    ];
    for (const [t, text] of cases) expect(timetableText(t)).toBe(text);
    expect([5, 30, 60, 120, 720].map(intervalLabel)).toEqual(["5 minutes", "30 minutes", "1 hour", "2 hours", "12 hours"]);
  });

  it("resets the time with each change of kind and reads the time field", () => {
    const daily = withClock(timetableOfKind("daily"), "06:30");
    expect(daily).toEqual({ every: "daily", hour: 6, minute: 30 });
    expect(timetableOfKind("weekly")).toEqual({ every: "weekly", weekday: 6, hour: 2, minute: 0 });
    expect(timetableOfKind("daily")).toEqual({ every: "daily", hour: 2, minute: 0 });
    expect(withClock(daily, "")).toEqual({ every: "daily", hour: 0, minute: 0 });
  });

  it("names sides and builds the template from the active tab", () => {
    const names = new Map([["s1", "Work"]]);
    expect(sideText({ profile_id: "s1", path: "/www" }, names, "This computer")).toBe("Work /www");
    expect(sideText({ profile_id: "gone", path: "/www" }, names, "This computer")).toBe("deleted site /www");
    expect(sideText({ profile_id: null, path: "/home/me" }, names, "This computer")).toBe("This computer /home/me");

    const job = newJobTemplate({ status: "connected", profileId: "s1", remotePath: null, localPath: "/home/me" });
    expect(job.left).toEqual({ profile_id: "s1", path: "/" });
    expect(job.right).toEqual({ profile_id: null, path: "/home/me" });
    expect(newJobTemplate(null).left).toEqual({ profile_id: null, path: "" });
    expect(savedToast(job)).toBe("Saved “Nightly backup”: every day at 02:00.");
  });
});
