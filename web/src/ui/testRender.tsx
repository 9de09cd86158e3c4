// Renders a view inside the UI kit's provider, for component tests.
import type { ReactElement } from "react";
import { MantineProvider } from "@mantine/core";
import { render } from "@testing-library/react";

export function renderWithKit(ui: ReactElement) {
  return render(<MantineProvider>{ui}</MantineProvider>);
}
