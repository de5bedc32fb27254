// A LiveKit server for tests, just large enough for one subscriber: the WebSocket signalling at
// /rtc (404 at /rtc/v1, so the client takes the classic protocol) with the token in an
// "authorization: Bearer" header checked as an HS256 JWT with the secret it is given, the join
// response naming one other participant who publishes one video and one audio track, and a
// subscriber peer connection (pion) that offers both tracks, trickles candidates and sends the
// pictures of an IVF file (VP8) and the sound of an Ogg file (Opus) in a loop, and answers
// pings. A publisher offer of the client gets an answer.
//
// It prints "listening PORT" when ready. POST /test/leave makes it end every session with a
// leave message (reason SERVER_SHUTDOWN) and close the connection; POST /test/drop closes the
// signalling connection and the media without a word, and refuses to let the client back in.
// It ends on SIGTERM or when its standard input closes.
//
// Messages are built and read as JSON through protojson over the descriptors of LiveKit's
// signalling .proto files (a FileDescriptorSet made by protoc), so no Go code is generated.
package main

import (
	"bufio"
	"crypto/hmac"
	"crypto/sha256"
	"encoding/base64"
	"encoding/json"
	"flag"
	"fmt"
	"io"
	"log"
	"net"
	"net/http"
	"os"
	"strings"
	"sync"
	"time"

	"github.com/gorilla/websocket"
	"github.com/pion/ice/v2"
	"github.com/pion/webrtc/v3"
	"github.com/pion/webrtc/v3/pkg/media"
	"github.com/pion/webrtc/v3/pkg/media/ivfreader"
	"github.com/pion/webrtc/v3/pkg/media/oggreader"
	"google.golang.org/protobuf/encoding/protojson"
	"google.golang.org/protobuf/proto"
	"google.golang.org/protobuf/reflect/protodesc"
	"google.golang.org/protobuf/reflect/protoreflect"
	"google.golang.org/protobuf/reflect/protoregistry"
	"google.golang.org/protobuf/types/descriptorpb"
	"google.golang.org/protobuf/types/dynamicpb"
)

var (
	listen      = flag.String("listen", "127.0.0.1:0", "address of the signalling server")
	iceAddress  = flag.String("ice", "", "the only address to gather ICE candidates on")
	secret      = flag.String("secret", "", "the HS256 secret of the tokens")
	descriptors = flag.String("descriptors", "", "FileDescriptorSet of LiveKit's signalling protocol")
	videoFile   = flag.String("video", "", "IVF file (VP8) of the published video track")
	audioFile   = flag.String("audio", "", "Ogg file (Opus) of the published audio track")
	roomName    = flag.String("room", "standup", "the room's name")
)

var files *protoregistry.Files

func message(name string) *dynamicpb.Message {
	descriptor, err := files.FindDescriptorByName(protoreflect.FullName(name))
	if err != nil {
		log.Fatalf("sfu: %s: %v", name, err)
	}
	return dynamicpb.NewMessage(descriptor.(protoreflect.MessageDescriptor))
}

// Encodes the message `name` written as JSON (proto field names).
func encode(name string, text string) []byte {
	msg := message(name)
	if err := protojson.Unmarshal([]byte(text), msg); err != nil {
		log.Fatalf("sfu: %s from %s: %v", name, text, err)
	}
	data, err := proto.Marshal(msg)
	if err != nil {
		log.Fatalf("sfu: %s: %v", name, err)
	}
	return data
}

// Decodes the message `name` into a JSON object with proto field names.
func decode(name string, data []byte) (map[string]json.RawMessage, error) {
	msg := message(name)
	if err := proto.Unmarshal(data, msg); err != nil {
		return nil, err
	}
	text, err := protojson.MarshalOptions{UseProtoNames: true}.Marshal(msg)
	if err != nil {
		return nil, err
	}
	out := map[string]json.RawMessage{}
	err = json.Unmarshal(text, &out)
	return out, err
}

func quote(s string) string {
	b, _ := json.Marshal(s)
	return string(b)
}

// --- tokens -----------------------------------------------------------------------------------

// The claims of a valid token, or why it is not.
func checkToken(token string) (identity string, problem string) {
	parts := strings.Split(token, ".")
	if len(parts) != 3 {
		return "", "invalid token: not a JWT"
	}
	mac := hmac.New(sha256.New, []byte(*secret))
	mac.Write([]byte(parts[0] + "." + parts[1]))
	signature, err := base64.RawURLEncoding.DecodeString(parts[2])
	if err != nil || !hmac.Equal(signature, mac.Sum(nil)) {
		return "", "invalid token: signature is invalid"
	}
	header, _ := base64.RawURLEncoding.DecodeString(parts[0])
	var head struct{ Alg string }
	if json.Unmarshal(header, &head) != nil || head.Alg != "HS256" {
		return "", "invalid token: unexpected signing algorithm"
	}
	payload, _ := base64.RawURLEncoding.DecodeString(parts[1])
	var claims struct {
		Sub   string
		Exp   int64
		Video struct {
			Room     string
			RoomJoin bool
		}
	}
	if json.Unmarshal(payload, &claims) != nil {
		return "", "invalid token: unreadable claims"
	}
	if claims.Exp != 0 && claims.Exp < time.Now().Unix() {
		return "", "invalid token: token is expired"
	}
	if !claims.Video.RoomJoin || claims.Video.Room != *roomName {
		return "", "permissions denied: the token may not join room " + *roomName
	}
	if claims.Sub == "" {
		return "", "invalid token: no identity"
	}
	return claims.Sub, ""
}

func bearer(r *http.Request) string {
	if header := r.Header.Get("Authorization"); strings.HasPrefix(header, "Bearer ") {
		return strings.TrimPrefix(header, "Bearer ")
	}
	return r.URL.Query().Get("access_token")
}

// --- media ------------------------------------------------------------------------------------

type publishedTracks struct {
	video *webrtc.TrackLocalStaticSample
	audio *webrtc.TrackLocalStaticSample
}

const (
	presenterSid = "PA_presenter"
	videoSid     = "TR_video"
	audioSid     = "TR_audio"
)

func newTracks() publishedTracks {
	video, err := webrtc.NewTrackLocalStaticSample(webrtc.RTPCodecCapability{MimeType: webrtc.MimeTypeVP8},
		videoSid, presenterSid+"|"+videoSid)
	if err != nil {
		log.Fatal(err)
	}
	audio, err := webrtc.NewTrackLocalStaticSample(
		webrtc.RTPCodecCapability{MimeType: webrtc.MimeTypeOpus, ClockRate: 48000, Channels: 2},
		audioSid, presenterSid+"|"+audioSid)
	if err != nil {
		log.Fatal(err)
	}
	return publishedTracks{video, audio}
}

// Sends the IVF file's frames in a loop at its own frame rate until `stop` closes.
func playVideo(track *webrtc.TrackLocalStaticSample, stop <-chan struct{}) {
	for {
		file, err := os.Open(*videoFile)
		if err != nil {
			log.Fatal(err)
		}
		reader, header, err := ivfreader.NewWith(file)
		if err != nil {
			log.Fatal(err)
		}
		interval := time.Duration(float64(time.Second) * float64(header.TimebaseNumerator) /
			float64(header.TimebaseDenominator))
		ticker := time.NewTicker(interval)
		for {
			frame, _, err := reader.ParseNextFrame()
			if err == io.EOF {
				break
			}
			if err != nil {
				log.Fatal(err)
			}
			select {
			case <-stop:
				ticker.Stop()
				file.Close()
				return
			case <-ticker.C:
			}
			track.WriteSample(media.Sample{Data: frame, Duration: interval})
		}
		ticker.Stop()
		file.Close()
	}
}

// Sends the Ogg file's Opus packets (one a page) in a loop, 20 ms apart, until `stop` closes.
func playAudio(track *webrtc.TrackLocalStaticSample, stop <-chan struct{}) {
	const interval = 20 * time.Millisecond
	for {
		file, err := os.Open(*audioFile)
		if err != nil {
			log.Fatal(err)
		}
		reader, _, err := oggreader.NewWith(file)
		if err != nil {
			log.Fatal(err)
		}
		ticker := time.NewTicker(interval)
		var lastGranule uint64
		for {
			page, header, err := reader.ParseNextPage()
			if err == io.EOF {
				break
			}
			if err != nil {
				log.Fatal(err)
			}
			if header.GranulePosition == 0 || header.GranulePosition == lastGranule {
				continue // the Opus head and tags
			}
			lastGranule = header.GranulePosition
			select {
			case <-stop:
				ticker.Stop()
				file.Close()
				return
			case <-ticker.C:
			}
			track.WriteSample(media.Sample{Data: page, Duration: interval})
		}
		ticker.Stop()
		file.Close()
	}
}

// --- sessions ---------------------------------------------------------------------------------

type session struct {
	mu         sync.Mutex
	conn       *websocket.Conn
	subscriber *webrtc.PeerConnection
	publisher  *webrtc.PeerConnection
	stop       chan struct{}
	closed     bool
}

func (s *session) send(name string, text string) {
	s.mu.Lock()
	defer s.mu.Unlock()
	if s.closed {
		return
	}
	s.conn.WriteMessage(websocket.BinaryMessage, encode("livekit.SignalResponse", text))
}

func (s *session) close() {
	s.mu.Lock()
	if s.closed {
		s.mu.Unlock()
		return
	}
	s.closed = true
	s.mu.Unlock()
	close(s.stop)
	s.conn.Close()
	if s.subscriber != nil {
		s.subscriber.Close()
	}
	if s.publisher != nil {
		s.publisher.Close()
	}
}

var (
	sessionsMu sync.Mutex
	sessions   = map[*session]bool{}
	refuseAll  bool
	api        *webrtc.API
)

func newAPI() *webrtc.API {
	var settings webrtc.SettingEngine
	settings.SetNetworkTypes([]webrtc.NetworkType{webrtc.NetworkTypeUDP4})
	if *iceAddress != "" {
		only := net.ParseIP(*iceAddress)
		settings.SetIPFilter(func(ip net.IP) bool { return ip.Equal(only) })
		settings.SetIncludeLoopbackCandidate(only.IsLoopback())
	}
	settings.SetICEMulticastDNSMode(ice.MulticastDNSModeDisabled)
	var engine webrtc.MediaEngine
	if err := engine.RegisterDefaultCodecs(); err != nil {
		log.Fatal(err)
	}
	return webrtc.NewAPI(webrtc.WithSettingEngine(settings), webrtc.WithMediaEngine(&engine))
}

func trickle(s *session, target string) func(*webrtc.ICECandidate) {
	return func(candidate *webrtc.ICECandidate) {
		if candidate == nil {
			return
		}
		init, _ := json.Marshal(candidate.ToJSON())
		s.send("trickle", fmt.Sprintf(`{"trickle": {"candidateInit": %s, "target": %q}}`, quote(string(init)), target))
	}
}

func serveSignal(w http.ResponseWriter, r *http.Request) {
	log.Printf("sfu: %s %s", r.Method, r.URL.Path)
	sessionsMu.Lock()
	refused := refuseAll
	sessionsMu.Unlock()
	if refused {
		http.Error(w, "the server is going away", http.StatusServiceUnavailable)
		return
	}
	identity, problem := checkToken(bearer(r))
	if problem != "" {
		log.Printf("sfu: refused: %s", problem)
		http.Error(w, problem, http.StatusUnauthorized)
		return
	}
	upgrader := websocket.Upgrader{CheckOrigin: func(*http.Request) bool { return true }}
	conn, err := upgrader.Upgrade(w, r, nil)
	if err != nil {
		return
	}
	s := &session{conn: conn, stop: make(chan struct{})}
	sessionsMu.Lock()
	sessions[s] = true
	sessionsMu.Unlock()
	defer func() {
		s.close()
		sessionsMu.Lock()
		delete(sessions, s)
		sessionsMu.Unlock()
	}()

	now := time.Now().Unix()
	s.send("join", fmt.Sprintf(`{"join": {
	  "room": {"sid": "RM_test", "name": %s, "creation_time": "%d"},
	  "participant": {"sid": "PA_recorder", "identity": %s, "state": "ACTIVE", "joined_at": "%d",
	                  "permission": {"can_subscribe": true}},
	  "other_participants": [{"sid": %q, "identity": "presenter", "name": "Ada Presenter", "state": "ACTIVE",
	    "joined_at": "%d", "is_publisher": true,
	    "tracks": [
	      {"sid": %q, "type": "VIDEO", "source": "CAMERA", "name": "camera", "width": 320, "height": 240,
	       "mime_type": "video/VP8"},
	      {"sid": %q, "type": "AUDIO", "source": "MICROPHONE", "name": "microphone", "mime_type": "audio/opus"}]}],
	  "server_version": "1.8.0", "subscriber_primary": true, "ping_timeout": 15, "ping_interval": 5,
	  "server_info": {"edition": "Standard", "version": "1.8.0", "protocol": 16}}}`,
		quote(*roomName), now, quote(identity), now, presenterSid, now, videoSid, audioSid))

	subscriber, err := api.NewPeerConnection(webrtc.Configuration{})
	if err != nil {
		log.Fatal(err)
	}
	s.subscriber = subscriber
	subscriber.OnICECandidate(trickle(s, "SUBSCRIBER"))
	subscriber.OnConnectionStateChange(func(state webrtc.PeerConnectionState) {
		log.Printf("sfu: subscriber %s", state)
	})
	ordered := true
	if _, err := subscriber.CreateDataChannel("_reliable", &webrtc.DataChannelInit{Ordered: &ordered}); err != nil {
		log.Fatal(err)
	}
	retransmits := uint16(0)
	if _, err := subscriber.CreateDataChannel("_lossy", &webrtc.DataChannelInit{Ordered: &ordered,
		MaxRetransmits: &retransmits}); err != nil {
		log.Fatal(err)
	}
	tracks := newTracks()
	for _, track := range []*webrtc.TrackLocalStaticSample{tracks.video, tracks.audio} {
		sender, err := subscriber.AddTrack(track)
		if err != nil {
			log.Fatal(err)
		}
		go func() { // RTCP from the client is read and dropped
			buffer := make([]byte, 1500)
			for {
				if _, _, err := sender.Read(buffer); err != nil {
					return
				}
			}
		}()
	}
	offer, err := subscriber.CreateOffer(nil)
	if err != nil {
		log.Fatal(err)
	}
	if err := subscriber.SetLocalDescription(offer); err != nil {
		log.Fatal(err)
	}
	s.send("offer", fmt.Sprintf(`{"offer": {"type": "offer", "sdp": %s, "id": 1}}`, quote(offer.SDP)))
	go playVideo(tracks.video, s.stop)
	go playAudio(tracks.audio, s.stop)

	for {
		kind, data, err := conn.ReadMessage()
		if err != nil {
			log.Printf("sfu: signalling ended: %v", err)
			return
		}
		if kind != websocket.BinaryMessage {
			continue
		}
		request, err := decode("livekit.SignalRequest", data)
		if err != nil {
			log.Printf("sfu: unreadable request: %v", err)
			continue
		}
		for field, value := range request {
			handleRequest(s, field, value)
		}
	}
}

func handleRequest(s *session, field string, value json.RawMessage) {
	switch field {
	case "answer":
		var description struct{ Type, Sdp string }
		json.Unmarshal(value, &description)
		if err := s.subscriber.SetRemoteDescription(webrtc.SessionDescription{Type: webrtc.SDPTypeAnswer,
			SDP: description.Sdp}); err != nil {
			log.Printf("sfu: answer: %v", err)
		}
	case "offer":
		var description struct {
			Type, Sdp string
			Id        uint32
		}
		json.Unmarshal(value, &description)
		if s.publisher == nil {
			publisher, err := api.NewPeerConnection(webrtc.Configuration{})
			if err != nil {
				log.Fatal(err)
			}
			s.publisher = publisher
			publisher.OnICECandidate(trickle(s, "PUBLISHER"))
		}
		if err := s.publisher.SetRemoteDescription(webrtc.SessionDescription{Type: webrtc.SDPTypeOffer,
			SDP: description.Sdp}); err != nil {
			log.Printf("sfu: publisher offer: %v", err)
			return
		}
		answer, err := s.publisher.CreateAnswer(nil)
		if err != nil {
			log.Printf("sfu: publisher answer: %v", err)
			return
		}
		s.publisher.SetLocalDescription(answer)
		s.send("answer", fmt.Sprintf(`{"answer": {"type": "answer", "sdp": %s, "id": %d}}`, quote(answer.SDP),
			description.Id))
	case "trickle":
		var candidate struct {
			CandidateInit string `json:"candidateInit"`
			Target        string
		}
		json.Unmarshal(value, &candidate)
		var init webrtc.ICECandidateInit
		if json.Unmarshal([]byte(candidate.CandidateInit), &init) != nil {
			return
		}
		pc := s.subscriber
		if candidate.Target != "SUBSCRIBER" {
			pc = s.publisher
		}
		if pc != nil {
			if err := pc.AddICECandidate(init); err != nil {
				log.Printf("sfu: candidate: %v", err)
			}
		}
	case "ping":
		var at string
		json.Unmarshal(value, &at)
		s.send("pong", fmt.Sprintf(`{"pong": %q}`, at))
	case "ping_req":
		var ping struct{ Timestamp string }
		json.Unmarshal(value, &ping)
		s.send("pong", fmt.Sprintf(`{"pong_resp": {"last_ping_timestamp": %q, "timestamp": "%d"}}`,
			ping.Timestamp, time.Now().UnixMilli()))
	case "leave":
		s.close()
	}
}

func endSessions(w http.ResponseWriter, r *http.Request, withLeave bool) {
	sessionsMu.Lock()
	refuseAll = true
	all := []*session{}
	for s := range sessions {
		all = append(all, s)
	}
	sessionsMu.Unlock()
	for _, s := range all {
		if withLeave {
			s.send("leave", `{"leave": {"can_reconnect": false, "reason": "SERVER_SHUTDOWN", "action": "DISCONNECT"}}`)
		}
		s.close()
	}
	fmt.Fprintf(w, "ended %d\n", len(all))
}

func main() {
	flag.Parse()
	log.SetFlags(log.Lmicroseconds)
	data, err := os.ReadFile(*descriptors)
	if err != nil {
		log.Fatal(err)
	}
	var set descriptorpb.FileDescriptorSet
	if err := proto.Unmarshal(data, &set); err != nil {
		log.Fatal(err)
	}
	if files, err = protodesc.NewFiles(&set); err != nil {
		log.Fatal(err)
	}
	api = newAPI()

	mux := http.NewServeMux()
	mux.HandleFunc("/rtc/v1", func(w http.ResponseWriter, r *http.Request) {
		log.Printf("sfu: %s %s: not here", r.Method, r.URL.Path)
		http.NotFound(w, r)
	})
	mux.HandleFunc("/rtc/validate", func(w http.ResponseWriter, r *http.Request) {
		log.Printf("sfu: %s %s", r.Method, r.URL.Path)
		if _, problem := checkToken(bearer(r)); problem != "" {
			http.Error(w, problem, http.StatusUnauthorized)
			return
		}
		fmt.Fprintln(w, "success")
	})
	mux.HandleFunc("/rtc", serveSignal)
	mux.HandleFunc("/test/leave", func(w http.ResponseWriter, r *http.Request) { endSessions(w, r, true) })
	mux.HandleFunc("/test/drop", func(w http.ResponseWriter, r *http.Request) { endSessions(w, r, false) })
	mux.HandleFunc("/", func(w http.ResponseWriter, r *http.Request) {
		log.Printf("sfu: %s %s: not here", r.Method, r.URL.Path)
		http.NotFound(w, r)
	})

	listener, err := net.Listen("tcp", *listen)
	if err != nil {
		log.Fatal(err)
	}
	fmt.Printf("listening %d\n", listener.Addr().(*net.TCPAddr).Port)
	os.Stdout.Sync()
	// Ends with its parent: when standard input closes.
	go func() {
		io.Copy(io.Discard, bufio.NewReader(os.Stdin))
		os.Exit(0)
	}()
	log.Fatal(http.Serve(listener, mux))
}
