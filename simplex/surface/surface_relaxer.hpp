#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <absl/container/inlined_vector.h>
#include <absl/types/span.h>

#include <openorvane/basic/types.hpp>
#include <openorvane/geometry/point.hpp>
#include <openorvane/mesh/mesh_records.hpp>
#include <openorvane/mesh/surface_mesh.hpp>
#include <openorvane/model/component.hpp>

#include <simplex/surface/surface_stages.hpp>

namespace orvane
{
    template < index_t dimension >
    class Surface;
    template < index_t dimension >
    class TriangulatedSurface;
    template < typename T >
    class VariableAttribute;

    namespace internal
    {
        /// Twice the inradius over the circumradius of the triangle,
        /// 4 s0 s1 s2 / (s0 + s1 + s2) with si the sines of its angles: 1 for
        /// an equilateral triangle, towards 0 as it flattens. NaN when an
        /// angle cannot be computed (two corners at one point).
        [[nodiscard]] double triangle_quality(
            const Point< 3 >& a, const Point< 3 >& b, const Point< 3 >& c );

        /// One edge of a triangle seen from that triangle.
        struct TriangleEdgeInfo
        {
            PolygonEdge edge;
            /// The vertex at which the edge starts, and its position.
            index_t vertex{ NO_ID };
            const Point< 3 >* point{ nullptr };
            /// The polygon across the edge.
            std::optional< index_t > adjacent;
        };

        /// The three edges of one triangle taken for one of its edges: the
        /// edge ending where it starts, the edge starting where it ends, and
        /// the edge itself. For the edge A -> B of (A, B, C) they start at
        /// C, B and A.
        struct FlipSide
        {
            TriangleEdgeInfo previous;
            TriangleEdgeInfo next;
            TriangleEdgeInfo edge;
        };

        /// A flip of the edge A -> B of P = (A, B, C), Q = (B, A, D) being
        /// the triangle across, into F = (C, A, D) and G = (D, B, C).
        struct FlipCandidate
        {
            FlipSide edge_side;
            FlipSide adjacent_side;
            /// Quality of F.
            double first_quality{ 0. };
            /// Quality of G.
            double second_quality{ 0. };
        };

        /// How a relaxer shares the model with relaxers of other surfaces
        /// running at the same time.
        ///
        /// Its collapses take their new unique vertices from a range created
        /// beforehand for it alone, and log their merges instead of writing
        /// the modifier's vertex map. While `isolated` is set, the passes
        /// stop, having changed nothing, at the first queue entry whose
        /// edits could read or change what another relaxation may read or
        /// change: the mesh of another surface, a unique vertex that another
        /// component holds (a move of it, or a collapse onto a corner), or
        /// an inner edge of this surface whose two ends another surface
        /// holds too, with the triangles around it. Lines and corners are
        /// only read. Everything else the relaxer reads or writes belongs to
        /// its surface alone.
        struct SharedRelaxation
        {
            /// Unique vertices [next_unique, end_unique) are this relaxer's.
            index_t next_unique{ NO_ID };
            index_t end_unique{ NO_ID };
            /// (merged, new) unique vertex pairs of the collapses, in order.
            std::vector< std::array< index_t, 2 > > merges;
            bool isolated{ true };
            /// How many relaxers of the side-by-side run are relaxing now,
            /// when the run counts them. While they are as many as the pool
            /// has threads, no thread is free to work out looks ahead: they
            /// would run on the relaxer's own thread, before their turn, and
            /// those an edit voids would be lost. No look ahead then.
            const std::atomic< std::size_t >* nb_relaxing{ nullptr };
            /// The pool's threads, when the run counts its relaxers.
            std::size_t nb_threads{ 0 };
        };

        /// A vertex and its ring laid into a plane: the position of each,
        /// looked up by vertex. Small: a ring holds a dozen vertices or so.
        class RingPlane
        {
        public:
            void clear()
            {
                points_.clear();
            }

            /// Sets the position of the vertex, added when not yet there.
            void set( index_t vertex, const Point< 2 >& point );

            /// The position set for the vertex; throws when none was.
            [[nodiscard]] const Point< 2 >& point( index_t vertex ) const;

        private:
            absl::InlinedVector< std::pair< index_t, Point< 2 > >, 16 > points_;
        };

        class SurfaceCrossingGuard;

        template < typename Model >
        class SurfaceRelaxer;

        /// Improves the triangles of one surface of a model without moving
        /// its lines and corners: flips edges that raise the worse quality
        /// of their two triangles by at least 1 %, removes interior vertices
        /// of valence 3, 4 and 5 (and, with a metric, the ends of edges
        /// shorter than half of it) by collapses, and moves interior
        /// vertices towards the mean of the equilateral apexes of their ring
        /// when that raises the ring's worst quality. Every edit is a
        /// model-wide edit through the modifier, so that lines and blocks
        /// sharing the surface's vertices follow.
        ///
        /// Two stamped first-in first-out queues drive the work (polygons
        /// for flips, vertices for collapses and moves); an entry is stale
        /// when its element was pushed again since. The working attributes
        /// ("stamp" on vertices and polygons, "quality" on polygons,
        /// "fixed" on vertices) exist while the relaxer does. On several
        /// threads both passes decide the entries ahead side by side and
        /// apply the decisions in queue order, each one only while nothing
        /// it read has changed since: the result is the serial one.
        ///
        /// Derived classes give the local flat picture of a vertex's ring
        /// and the final shape test of a flip.
        template <>
        class SurfaceRelaxer< BRep >
        {
        public:
            /// Throws std::bad_cast when the surface's mesh is not a
            /// TriangulatedSurface<3>. The options must outlive the relaxer.
            SurfaceRelaxer( BRep& model,
                BRepGeometricModifier& modifier,
                const Surface< 3 >& surface,
                const SurfaceRelaxerOptions& options );
            SurfaceRelaxer( const SurfaceRelaxer& ) = delete;
            SurfaceRelaxer& operator=( const SurfaceRelaxer& ) = delete;
            virtual ~SurfaceRelaxer();

            /// Queues every polygon and every free vertex and stores the
            /// polygon qualities. Border, line and corner vertices, and
            /// vertices without unique vertex, are fixed. Call once, on a
            /// mesh with at least one polygon.
            void initialize();

            /// Flip pass until the polygon queue is empty.
            void process_polygon_queue();

            /// Collapse and smoothing pass until the vertex queue is empty.
            void process_vertex_queue();

            [[nodiscard]] bool polygon_queue_empty() const
            {
                return polygon_queue_.empty();
            }

            [[nodiscard]] bool vertex_queue_empty() const
            {
                return vertex_queue_.empty();
            }

            /// Runs the passes the options switch on until their queues are
            /// empty (initialising first when the mesh has polygons).
            void relax();

            /// From now on the relaxer shares the model as `sharing` says;
            /// `sharing` must outlive the relaxer.
            void share_model( SharedRelaxation& sharing );

            /// From now on the relaxer refuses every edit that `guard` finds
            /// would make the model's surfaces meet where they must not, and
            /// tells it the edits it makes; `guard` must outlive the relaxer.
            void keep_surfaces_apart( SurfaceCrossingGuard& guard );

            /// The first half of relax: false, with nothing done, when the
            /// mesh has no polygon; otherwise initialises and returns true.
            bool start();

            /// The passes of relax after start, from where they stopped:
            /// true once the queues are done, false when an isolated
            /// relaxer stopped before an entry (see SharedRelaxation).
            bool resume();

        protected:
            /// Lays the vertex and its ring into a local plane, written to
            /// `plane` (cleared first); false when no plane can be made (the
            /// vertex is then not smoothed). The polygons run
            /// counter-clockwise in that plane. Only reads the relaxer and
            /// the model: called side by side for vertices queued ahead.
            virtual bool compute_2d_projection( index_t vertex,
                const PolygonsAroundVertex& polygons,
                RingPlane& plane ) const = 0;

            /// The shape test a flip passes last.
            [[nodiscard]] virtual bool is_flip_valid( const FlipCandidate& candidate ) const = 0;

            [[nodiscard]] const TriangulatedSurface< 3 >& mesh() const
            {
                return *mesh_;
            }

        private:
            enum struct Pass
            {
                polygons,
                vertices
            };

            void delete_attributes();
            [[nodiscard]] bool run_polygon_queue();
            [[nodiscard]] bool run_vertex_queue();
            [[nodiscard]] index_t unique_vertex( index_t vertex ) const;
            /// A triangle an edit would make: its surface vertices and their
            /// points after the edit.
            struct MadeTriangle
            {
                std::array< index_t, 3 > vertices;
                std::array< Point< 3 >, 3 > points;
            };
            /// The polygon with its corner at `vertex` replaced by
            /// `new_vertex` at the point (`vertex` may be `new_vertex`).
            [[nodiscard]] MadeTriangle made_triangle( index_t polygon,
                index_t vertex,
                index_t new_vertex,
                const Point< 3 >& point ) const;
            /// Whether the triangles an edit would make meet, beyond the
            /// vertices they share, one another or a triangle of the surface
            /// around their vertices (the copies of a unique vertex taken as
            /// one vertex), the `replaced` polygons aside. Exact predicates.
            [[nodiscard]] bool would_fold_surface( absl::Span< const MadeTriangle > triangles,
                absl::Span< const index_t > replaced ) const;
            /// Whether another surface or a block holds both ends of the edge.
            [[nodiscard]] bool is_shared_edge( index_t vertex0, index_t vertex1 ) const;
            /// Marks the corners of the triangles on both sides of every
            /// inner edge that another surface or a block holds too.
            void mark_frozen_vertices();
            [[nodiscard]] bool is_frozen( index_t vertex ) const
            {
                return vertex < frozen_.size() && frozen_[vertex];
            }
            /// Whether the vertex is fixed from the start: on a border, a
            /// line or a corner, or without unique vertex.
            [[nodiscard]] bool is_fixed_at_start( index_t vertex ) const;
            [[nodiscard]] bool polygon_reaches_beyond( index_t polygon ) const;
            [[nodiscard]] bool vertex_reaches_beyond( index_t vertex ) const;
            void push_vertex( index_t vertex );
            void push_polygon( index_t polygon );
            void store_quality( index_t polygon );
            [[nodiscard]] double polygon_quality( index_t polygon ) const;
            [[nodiscard]] TriangleEdgeInfo edge_info( const PolygonEdge& edge ) const;
            [[nodiscard]] FlipSide flip_side( const PolygonEdge& edge ) const;
            [[nodiscard]] std::optional< FlipCandidate > evaluate_flip(
                const PolygonEdge& edge ) const;
            /// The first edge of the polygon to flip, in edge order.
            using FirstFlip = std::optional< std::pair< local_index_t, FlipCandidate > >;
            [[nodiscard]] FirstFlip first_flip( index_t polygon ) const;
            /// The looks at the entries at the front of a queue, from
            /// `next` on, in queue order, and the size of the next batch:
            /// twice the last one when that served to its end, else twice
            /// how far it served.
            template < typename Look >
            struct LookBatch
            {
                /// The looks of the batch are the first `count`; the storage
                /// beyond is kept for later batches of the pass. The looks are
                /// cleared on the pool, each before it is worked out (see
                /// look_at), not by the thread that runs the queue.
                std::vector< Look > looks;
                std::size_t count{ 0 };
                std::size_t next{ 0 };
                std::size_t size{ 0 };

                /// Empty, its storage freed, the next batch of the smallest
                /// size. Called as a pass starts and ends: a relaxer stopped
                /// beside others keeps no looks while it waits.
                void reset();
                /// The look at the queue's front entry, if the batch has one.
                [[nodiscard]] const Look* front() const
                {
                    return next < count ? &looks[next] : nullptr;
                }
                /// Whether every look of the batch has been passed (entries
                /// passed while no batch was looked at count past its end).
                [[nodiscard]] bool used_up() const
                {
                    return next >= count;
                }
                /// Makes room for a new batch of looks at the first entries
                /// of a queue of `queued`, returns their count.
                std::size_t start( std::size_t queued );
                /// The cleared look at the batch's i-th entry, to be worked
                /// out: called once per entry of a new batch, on the pool.
                Look& look_at( std::size_t i )
                {
                    auto* look = &looks[i];
                    std::destroy_at( look );
                    return *std::construct_at( look );
                }
                /// An edit voided the looks beyond the front entry.
                void void_after_edit();
            };
            /// Numbers a new look batch, of either pass: no vertex is marked
            /// moved in it yet.
            void begin_look_batch();
            /// Whether a pool thread may be free to work out looks ahead:
            /// false while the relaxers running side by side are as many as
            /// the pool's threads.
            [[nodiscard]] bool has_threads_to_look_ahead() const;
            /// The vertices of this surface whose points or fans a look at
            /// a queued entry read: the look serves as long as none of them
            /// has moved and no fan around them was remade.
            using Footprint = absl::InlinedVector< index_t, 16 >;
            /// What a read-only look at a queued polygon found, before its
            /// turn: whether an isolated relaxer stops at it and, when not,
            /// its first flip. Not evaluated when the entry was stale or the
            /// look failed: the entry is then processed as if unseen.
            struct PolygonLook
            {
                bool evaluated{ false };
                bool reaches_beyond{ false };
                FirstFlip flip;
                Footprint footprint;
            };
            /// Looks at the next entries of the polygon queue on the pool.
            void look_ahead_polygons( bool isolated );
            enum struct PolygonOutcome
            {
                kept,
                /// A flip of an edge whose corners no other component holds:
                /// the corners are marked moved.
                flipped_locally,
                /// A flip that other components follow.
                reshaped,
                /// An isolated relaxer stopped before a flip that reaches
                /// beyond the surface, having changed nothing.
                stopped
            };
            /// `look` (may be null) is a current look at the polygon.
            [[nodiscard]] PolygonOutcome process_polygon(
                index_t polygon, const PolygonLook* look );
            /// A position a vertex moves to, with the qualities of the
            /// triangles around it once there.
            struct NewPosition
            {
                Point< 3 > point;
                absl::InlinedVector< std::pair< index_t, double >, 8 > qualities;
            };
            /// The edit the vertex pass makes at a vertex: nothing, the
            /// collapse of `edge` onto its end `kept`, or a move.
            struct VertexEdit
            {
                enum struct Kind
                {
                    none,
                    collapse,
                    move
                };
                Kind kind{ Kind::none };
                PolygonEdge edge;
                index_t kept{ NO_ID };
                NewPosition position;
                /// Whether finding it read beyond the vertex's own ring: the
                /// fans around its neighbours (collapse tests, and the exact
                /// fold tests near lines).
                bool read_far{ false };
            };
            /// What a read-only look at a queued vertex found, before its
            /// turn: whether an isolated relaxer stops at it and, when not,
            /// its edit. Not evaluated when the entry was stale or the look
            /// failed: the entry is then processed as if unseen.
            struct VertexLook
            {
                bool evaluated{ false };
                bool reaches_beyond{ false };
                VertexEdit edit;
                Footprint footprint;
            };
            /// Looks at the next entries of the vertex queue on the pool.
            void look_ahead_vertices( bool isolated );
            /// Whether a look of the current batch still tells what
            /// processing its entry now would find: no vertex of its
            /// footprint was marked moved since.
            [[nodiscard]] bool is_current( absl::Span< const index_t > footprint ) const;
            /// The footprint of deciding the edit at the vertex.
            void fill_vertex_footprint( index_t vertex, VertexLook& look ) const;
            /// The footprint of looking for the polygon's first flip.
            void fill_polygon_footprint( index_t polygon, Footprint& footprint ) const;
            /// Sorts the footprint and removes repeats; when the look read
            /// beyond the listed vertices, or a line holds one of them, adds
            /// the vertices of the fans around them and around their copies
            /// along lines.
            void extend_footprint( Footprint& footprint, bool read_far ) const;
            enum struct VertexOutcome
            {
                kept,
                /// An edit of vertices that no other component holds: the
                /// vertices whose points or fans changed are marked moved.
                changed_locally,
                /// An edit that other components follow.
                reshaped
            };
            /// Whether the vertex's unique vertex has no other copy.
            [[nodiscard]] bool is_alone( index_t vertex ) const;
            /// Marks the vertex moved during the current look batch.
            void mark_moved( index_t vertex );
            /// `look` (may be null) is a current look at the vertex.
            [[nodiscard]] VertexOutcome process_vertex( index_t vertex, const VertexLook* look );
            /// The edit processing the vertex makes, found by reading only.
            [[nodiscard]] VertexEdit find_vertex_edit( index_t vertex, RingPlane& plane ) const;
            [[nodiscard]] VertexOutcome apply_vertex_edit( index_t vertex, const VertexEdit& edit );
            /// The first edge of the vertex of valence 3 to 5 whose collapse
            /// onto its other end is valid, in fan order.
            [[nodiscard]] bool find_low_valence_collapse(
                const PolygonsAroundVertex& polygons, VertexEdit& edit ) const;
            /// The first edge of the vertex shorter than half the metric
            /// whose collapse onto its other end is valid, in fan order.
            [[nodiscard]] bool find_short_edge_collapse( index_t vertex,
                const PolygonsAroundVertex& polygons,
                VertexEdit& edit ) const;
            [[nodiscard]] bool can_collapse_edge(
                const PolygonEdge& edge, const Point< 3 >& point ) const;
            /// Returns the vertex that replaces both ends.
            index_t collapse_onto( const PolygonEdge& edge, index_t kept );
            /// The position smoothing moves the vertex to, if any.
            [[nodiscard]] std::optional< NewPosition > find_smoothed_position( index_t vertex,
                const PolygonsAroundVertex& polygons,
                RingPlane& plane ) const;
            /// The mean of the equilateral apexes erected on the ring's
            /// outer edges in the plane; none when two ring vertices share a
            /// plane position.
            [[nodiscard]] std::optional< Point< 2 > > ideal_position(
                const PolygonsAroundVertex& polygons, const RingPlane& plane ) const;
            /// The position put back on the input surface when the options
            /// give one and its nearest point is near enough.
            [[nodiscard]] Point< 3 > follow_input(
                const Point< 3 >& position, double mean_ring_length ) const;
            [[nodiscard]] std::optional< NewPosition > find_new_position( index_t vertex,
                const PolygonsAroundVertex& polygons,
                const RingPlane& plane,
                const Point< 2 >& target,
                double mean_ring_length ) const;
            /// Queues the vertex's neighbours and polygons and stores the
            /// polygons' qualities, read from `known` (polygon, quality)
            /// when listed there.
            void requeue_ring( index_t vertex,
                absl::Span< const std::pair< index_t, double > > known = {} );

        private:
            BRep& model_;
            BRepGeometricModifier& modifier_;
            const Surface< 3 >& surface_;
            /// The surface's component id and the line and corner types,
            /// made once rather than at every unique-vertex look-up of a
            /// queue entry.
            const ComponentID component_id_;
            const ComponentType line_type_;
            const ComponentType corner_type_;
            const TriangulatedSurface< 3 >* mesh_;
            const SurfaceRelaxerOptions* options_;
            std::shared_ptr< VariableAttribute< index_t > > vertex_stamps_;
            std::deque< std::pair< index_t, index_t > > vertex_queue_;
            std::shared_ptr< VariableAttribute< index_t > > polygon_stamps_;
            std::deque< std::pair< index_t, index_t > > polygon_queue_;
            std::shared_ptr< VariableAttribute< double > > polygon_quality_;
            std::shared_ptr< VariableAttribute< bool > > vertex_fixed_;
            Pass pass_{ Pass::polygons };
            SharedRelaxation* sharing_{ nullptr };
            SurfaceCrossingGuard* guard_{ nullptr };
            std::vector< bool > frozen_;
            bool has_frozen_{ false };
            /// The looks ahead of the polygon queue; voided at every flip
            /// that other components follow.
            LookBatch< PolygonLook > polygon_looks_;
            /// The looks ahead of the vertex queue; voided at every edit
            /// that other components follow.
            LookBatch< VertexLook > vertex_looks_;
            /// Per vertex, the number of the look batch (of either pass)
            /// during which it last moved or had its fan remade: a look of
            /// the current batch whose footprint holds such a vertex no
            /// longer serves.
            std::vector< std::uint32_t > moved_in_batch_;
            std::uint32_t look_batch_number_{ 0 };
            /// Whether the pass under way looks ahead: edits mark what they
            /// change only then.
            bool looking_ahead_{ false };
            /// The plane of the vertex processed on the relaxer's thread.
            RingPlane plane_;
        };
    } // namespace internal
} // namespace orvane
