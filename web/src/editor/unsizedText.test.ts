import { withSizedTexts } from "./unsizedText";

describe("texts stored without a size", () => {
  it("get one from their lines and font size; sized ones and other elements stay as they are", () => {
    const stored = [
      { id: "t1", type: "text", x: 0, y: 0, text: "Hello\nworld!", fontSize: 20 },
      { id: "t2", type: "text", x: 0, y: 0, text: "sized", width: 50, height: 25 },
      { id: "t3", type: "text", x: 0, y: 0, originalText: "ab", width: 0, height: 10, lineHeight: 1.5 },
      { id: "t4", type: "text", x: 0, y: 0, text: "" },
      { id: "r1", type: "rectangle", x: 0, y: 0 },
    ];
    const sized = withSizedTexts(stored);
    expect(sized[0]).toMatchObject({ width: 72, height: 50 });
    expect(sized[2]).toMatchObject({ width: 24, height: 10 });
    for (const i of [1, 3, 4]) expect(sized[i]).toBe(stored[i]);
    expect(withSizedTexts(stored.slice(1, 2))).toEqual(stored.slice(1, 2));
  });
});
