<?php
declare(strict_types=1);

namespace App;

use PDO;

/**
 * Stores and lists guestbook entries.
 */
final class Guestbook
{
    private const LIMIT = 50;

    public function __construct(private PDO $db)
    {
    }

    public function add(string $name, string $message): int
    {
        $stmt = $this->db->prepare('INSERT INTO entries (name, message) VALUES (?, ?)');
        $stmt->execute([$name, trim($message)]);
        return (int) $this->db->lastInsertId();
    }

    /** @return array<int, array{name: string, message: string}> */
    public function latest(int $count = 10): array
    {
        $count = min($count, self::LIMIT);
        $rows = $this->db->query("SELECT name, message FROM entries ORDER BY id DESC LIMIT {$count}");
        return $rows ? $rows->fetchAll(PDO::FETCH_ASSOC) : [];
    }
}

$book = new Guestbook(new PDO('sqlite::memory:'));
foreach ($book->latest() as $i => $entry) {
    // One line per entry.
    echo htmlspecialchars($entry['name']) . ": " . $entry['message'] . "\n";
}
?>
<p>Done at <?= date('H:i') ?></p>
