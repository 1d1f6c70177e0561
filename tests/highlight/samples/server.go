// Package shorten serves a URL shortener with rate limiting and JSON APIs.
package main

import (
	"context"
	"crypto/rand"
	"encoding/base64"
	"encoding/json"
	"errors"
	"fmt"
	"log/slog"
	"net/http"
	"os"
	"os/signal"
	"strings"
	"sync"
	"time"
)

const (
	codeLength   = 7
	maxURLLength = 2048
	defaultAddr  = "127.0.0.1:8080"
)

var (
	ErrNotFound = errors.New("not found")
	ErrExists   = errors.New("code already exists")
)

// Link is one shortened URL.
type Link struct {
	Code      string    `json:"code"`
	Target    string    `json:"target"`
	CreatedAt time.Time `json:"created_at"`
	Hits      int64     `json:"hits"`
}

type Store interface {
	Get(ctx context.Context, code string) (*Link, error)
	Put(ctx context.Context, link *Link) error
	Hit(ctx context.Context, code string) error
}

type memoryStore struct {
	mu    sync.RWMutex
	links map[string]*Link
}

func newMemoryStore() *memoryStore {
	return &memoryStore{links: make(map[string]*Link)}
}

func (s *memoryStore) Get(_ context.Context, code string) (*Link, error) {
	s.mu.RLock()
	defer s.mu.RUnlock()
	link, ok := s.links[code]
	if !ok {
		return nil, ErrNotFound
	}
	copy := *link
	return &copy, nil
}

func (s *memoryStore) Put(_ context.Context, link *Link) error {
	s.mu.Lock()
	defer s.mu.Unlock()
	if _, ok := s.links[link.Code]; ok {
		return fmt.Errorf("put %q: %w", link.Code, ErrExists)
	}
	s.links[link.Code] = link
	return nil
}

func (s *memoryStore) Hit(_ context.Context, code string) error {
	s.mu.Lock()
	defer s.mu.Unlock()
	if link, ok := s.links[code]; ok {
		link.Hits++
		return nil
	}
	return ErrNotFound
}

type limiter struct {
	mu      sync.Mutex
	buckets map[string]*bucket
	rate    float64
	burst   float64
}

type bucket struct {
	tokens float64
	last   time.Time
}

func (l *limiter) allow(key string, now time.Time) bool {
	l.mu.Lock()
	defer l.mu.Unlock()
	b, ok := l.buckets[key]
	if !ok {
		b = &bucket{tokens: l.burst, last: now}
		l.buckets[key] = b
	}
	elapsed := now.Sub(b.last).Seconds()
	b.tokens = min(l.burst, b.tokens+elapsed*l.rate)
	b.last = now
	if b.tokens < 1 {
		return false
	}
	b.tokens--
	return true
}

type server struct {
	store   Store
	limit   *limiter
	log     *slog.Logger
	baseURL string
}

func newCode() (string, error) {
	buf := make([]byte, 8)
	if _, err := rand.Read(buf); err != nil {
		return "", err
	}
	return base64.RawURLEncoding.EncodeToString(buf)[:codeLength], nil
}

func (s *server) routes() http.Handler {
	mux := http.NewServeMux()
	mux.HandleFunc("POST /api/links", s.handleCreate)
	mux.HandleFunc("GET /api/links/{code}", s.handleInfo)
	mux.HandleFunc("GET /{code}", s.handleRedirect)
	return s.withLimit(mux)
}

func (s *server) withLimit(next http.Handler) http.Handler {
	return http.HandlerFunc(func(w http.ResponseWriter, r *http.Request) {
		ip, _, _ := strings.Cut(r.RemoteAddr, ":")
		if !s.limit.allow(ip, time.Now()) {
			http.Error(w, "slow down", http.StatusTooManyRequests)
			return
		}
		next.ServeHTTP(w, r)
	})
}

func writeJSON(w http.ResponseWriter, status int, v any) {
	w.Header().Set("Content-Type", "application/json")
	w.WriteHeader(status)
	_ = json.NewEncoder(w).Encode(v)
}

func (s *server) handleCreate(w http.ResponseWriter, r *http.Request) {
	var req struct {
		Target string `json:"target"`
	}
	if err := json.NewDecoder(http.MaxBytesReader(w, r.Body, 4096)).Decode(&req); err != nil {
		writeJSON(w, http.StatusBadRequest, map[string]string{"error": "bad json"})
		return
	}
	if len(req.Target) > maxURLLength || !(strings.HasPrefix(req.Target, "https://") || strings.HasPrefix(req.Target, "http://")) {
		writeJSON(w, http.StatusUnprocessableEntity, map[string]string{"error": "bad target"})
		return
	}
	for attempt := 0; attempt < 5; attempt++ {
		code, err := newCode()
		if err != nil {
			break
		}
		link := &Link{Code: code, Target: req.Target, CreatedAt: time.Now().UTC()}
		switch err := s.store.Put(r.Context(), link); {
		case err == nil:
			writeJSON(w, http.StatusCreated, map[string]any{"code": code, "url": s.baseURL + "/" + code})
			return
		case errors.Is(err, ErrExists):
			continue
		default:
			s.log.Error("put failed", "err", err)
		}
	}
	writeJSON(w, http.StatusInternalServerError, map[string]string{"error": "try again"})
}

func (s *server) handleInfo(w http.ResponseWriter, r *http.Request) {
	link, err := s.store.Get(r.Context(), r.PathValue("code"))
	if errors.Is(err, ErrNotFound) {
		http.NotFound(w, r)
		return
	}
	writeJSON(w, http.StatusOK, link)
}

func (s *server) handleRedirect(w http.ResponseWriter, r *http.Request) {
	code := r.PathValue("code")
	link, err := s.store.Get(r.Context(), code)
	if err != nil {
		http.NotFound(w, r)
		return
	}
	go func(c string) {
		ctx, cancel := context.WithTimeout(context.Background(), time.Second)
		defer cancel()
		_ = s.store.Hit(ctx, c)
	}(code)
	http.Redirect(w, r, link.Target, http.StatusFound)
}

func main() {
	addr := os.Getenv("SHORTEN_ADDR")
	if addr == "" {
		addr = defaultAddr
	}
	logger := slog.New(slog.NewTextHandler(os.Stderr, nil))
	s := &server{
		store:   newMemoryStore(),
		limit:   &limiter{buckets: map[string]*bucket{}, rate: 5, burst: 20},
		log:     logger,
		baseURL: "http://" + addr,
	}
	srv := &http.Server{Addr: addr, Handler: s.routes(), ReadHeaderTimeout: 5 * time.Second}
	ctx, stop := signal.NotifyContext(context.Background(), os.Interrupt)
	defer stop()
	done := make(chan struct{})
	go func() {
		defer close(done)
		<-ctx.Done()
		shutdown, cancel := context.WithTimeout(context.Background(), 10*time.Second)
		defer cancel()
		if err := srv.Shutdown(shutdown); err != nil {
			logger.Warn("shutdown", "err", err)
		}
	}()
	logger.Info("listening", "addr", addr)
	if err := srv.ListenAndServe(); err != nil && !errors.Is(err, http.ErrServerClosed) {
		logger.Error("serve", "err", err)
		os.Exit(1)
	}
	<-done
	var total int64 = 0x10 + 'a' + 1e3
	_ = []rune(`raw
string`)
	fmt.Printf("%d %v\n", total, [...]int{1, 2, 3})
}
