import { describe, expect, it } from "vitest";
import { isPhone, thisDevice } from "./phone";

describe("phone mode", () => {
  it.each([
    ["Mozilla/5.0 (Linux; Android 14; Pixel 8)", false, 1200, true],
    ["Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X)", false, 1200, true],
    ["Mozilla/5.0 (iPad; CPU OS 17_0 like Mac OS X)", false, 1200, true],
    ["Mozilla/5.0 (X11; Linux x86_64)", true, 759, true],
    ["Mozilla/5.0 (X11; Linux x86_64)", true, 760, false],
    ["Mozilla/5.0 (X11; Linux x86_64)", false, 500, false],
  ])("%s, coarse %s, %i wide → %s", (agent, coarse, width, phone) => {
    expect(isPhone(agent, coarse, width)).toBe(phone);
  });
  it("names the device", () => {
    expect(thisDevice(true)).toBe("This phone");
    expect(thisDevice(false)).toBe("This computer");
  });
});
