// Page scripts for the picture tests, shared by the browser tests and the
// desktop app's: each is the body of an async function run in the page.

// Drops a red 80 x 80 PNG on the editor at (x, y) of its canvas, as a file
// dragged from the desktop.
export function dropRedPicture(x, y) {
  return `
    const canvas = document.createElement("canvas");
    canvas.width = canvas.height = 80;
    const context = canvas.getContext("2d");
    context.fillStyle = "#ff0000";
    context.fillRect(0, 0, 80, 80);
    const blob = await new Promise((resolve) => canvas.toBlob(resolve, "image/png"));
    const data = new DataTransfer();
    data.items.add(new File([blob], "red.png", { type: "image/png" }));
    const target = document.querySelector("canvas.interactive");
    const box = target.getBoundingClientRect();
    for (const type of ["dragenter", "dragover", "drop"]) {
      target.dispatchEvent(new DragEvent(type, {
        bubbles: true, cancelable: true, dataTransfer: data, clientX: box.x + ${x}, clientY: box.y + ${y},
      }));
    }
    return true;`;
}

// The count of red pixels the editor has drawn on its scene canvas when it
// is over `least` (else 0), run in the page: a function, since the page's
// content policy refuses text to evaluate.
export function redPixels(least = 0) {
  const canvas = document.querySelector("canvas.excalidraw__canvas:not(.interactive)");
  if (!canvas) return 0;
  const { data } = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height);
  let red = 0;
  for (let i = 0; i < data.length; i += 4) if (data[i] > 200 && data[i + 1] < 60 && data[i + 2] < 60) red++;
  return red > least ? red : 0;
}
// The same as a script body, for WebDriver.
export const RED_PIXELS = `return (${redPixels})();`;
