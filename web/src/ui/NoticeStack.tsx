import { Button, CloseButton, Group, Paper, Stack, Text } from "@mantine/core";
import { AlertTriangle, Info } from "lucide-react";
import { dismissNotice, useNotices } from "./notices";
import { useT } from "../i18n/catalogue";

// The notices, newest last, in the lower right corner above everything.
export function NoticeStack() {
  const notices = useNotices();
  const t = useT();
  if (notices.length === 0) return null;
  return (
    <Stack gap="xs" style={{ position: "fixed", right: 16, bottom: 16, zIndex: 400, width: 360, maxWidth: "90vw" }}>
      {notices.map((notice) => (
        <Paper key={notice.id} role={notice.info ? "status" : "alert"} shadow="md" p="sm" withBorder>
          <Group align="flex-start" wrap="nowrap" gap="sm">
            {notice.info ? (
              <Info size={18} color="var(--mantine-color-blue-6)" style={{ flexShrink: 0, marginTop: 2 }} />
            ) : (
              <AlertTriangle size={18} color="var(--mantine-color-red-6)" style={{ flexShrink: 0, marginTop: 2 }} />
            )}
            <Stack gap={4} style={{ flex: 1, minWidth: 0 }}>
              <Text size="sm" fw={600}>
                {notice.title}
              </Text>
              {notice.reason && (
                <Text size="sm" c="dimmed" style={{ overflowWrap: "anywhere" }} data-testid="notice-reason">
                  {notice.reason}
                </Text>
              )}
              {notice.retry && (
                <Group>
                  <Button
                    size="xs"
                    variant="light"
                    onClick={() => {
                      dismissNotice(notice.id);
                      notice.retry?.();
                    }}
                  >
                    {notice.retryLabel ?? t("common.retry")}
                  </Button>
                </Group>
              )}
            </Stack>
            <CloseButton size="sm" aria-label={t("common.dismiss")} onClick={() => dismissNotice(notice.id)} />
          </Group>
        </Paper>
      ))}
    </Stack>
  );
}
