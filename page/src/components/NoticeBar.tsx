interface NoticeBarProps {
  text: string;
  onDismiss: () => void;
}

/** The one bar for failures and refused entries; it stays until dismissed. */
export function NoticeBar({ text, onDismiss }: NoticeBarProps) {
  return (
    <div className="notice" role="status">
      <span>{text}</span>
      <button type="button" aria-label="Dismiss" onClick={onDismiss}>
        ×
      </button>
    </div>
  );
}
