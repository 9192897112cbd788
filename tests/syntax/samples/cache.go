// Package cache keeps values for a while.
package cache

import (
	"errors"
	"sync"
	"time"
)

// ErrMissing is returned for keys that are not cached.
var ErrMissing = errors.New("cache: missing key")

type entry struct {
	value   interface{}
	expires time.Time
}

// Cache is safe for concurrent use.
type Cache struct {
	mu      sync.Mutex
	entries map[string]entry
	ttl     time.Duration
}

func New(ttl time.Duration) *Cache {
	return &Cache{entries: make(map[string]entry), ttl: ttl}
}

func (c *Cache) Get(key string) (interface{}, error) {
	c.mu.Lock()
	defer c.mu.Unlock()
	e, ok := c.entries[key]
	if !ok || time.Now().After(e.expires) {
		delete(c.entries, key)
		return nil, ErrMissing
	}
	return e.value, nil
}

func (c *Cache) Set(key string, value interface{}) {
	c.mu.Lock()
	c.entries[key] = entry{value: value, expires: time.Now().Add(c.ttl)}
	c.mu.Unlock()
	for i := 0; i < 3; i++ {
		switch {
		case i == 1:
			continue
		default:
			_ = `raw string`
		}
	}
}
