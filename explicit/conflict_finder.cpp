#include <explicit/conflict_finder.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>

#include <absl/base/casts.h>
#include <absl/types/span.h>

#include <openorvane/basic/async.hpp>
#include <openorvane/geometry/float_aabb.hpp>
#include <openorvane/geometry/basic_objects.hpp>
#include <openorvane/geometry/distance.hpp>
#include <openorvane/geometry/separation.hpp>
#include <openorvane/inspector/parallel_box_pairs.hpp>
#include <openorvane/inspector/surface_curve_intersections.hpp>
#include <openorvane/inspector/contact_predicates.hpp>
#include <openorvane/mesh/edged_curve.hpp>
#include <openorvane/mesh/edged_curve_aabb.hpp>
#include <openorvane/mesh/edged_curve_merger.hpp>
#include <openorvane/mesh/point_set.hpp>
#include <openorvane/mesh/surface_aabb.hpp>
#include <openorvane/mesh/surface_mesh_merger.hpp>
#include <openorvane/mesh/triangulated_surface.hpp>

#include <core_support/free_memory.hpp>

namespace
{
    using namespace orvane;
    using internal::ConflictGraph;
    using internal::ModelerMeshes;

    const ComponentType SURFACE{ "Surface" };
    const ComponentType LINE{ "Line" };
    const ComponentType CORNER{ "Corner" };

    template < typename Elements, typename List >
    void split_unshared( const Elements& a, const Elements& b, List& only_a, List& only_b )
    {
        const auto contains = []( const Elements& list, index_t vertex ) {
            return std::find( list.begin(), list.end(), vertex ) != list.end();
        };
        for( const auto vertex : a )
        {
            if( !contains( b, vertex ) )
            {
                only_a.push_back( vertex );
            }
        }
        for( const auto vertex : b )
        {
            if( !contains( a, vertex ) )
            {
                only_b.push_back( vertex );
            }
        }
    }

    /// Up to three items in place: the vertex and point lists of the
    /// close-polygon test, which runs for every pair of the box search.
    template < typename T >
    class SmallList
    {
    public:
        void push_back( const T& item )
        {
            items_[size_++] = item;
        }
        std::size_t size() const
        {
            return size_;
        }
        bool empty() const
        {
            return size_ == 0;
        }
        const T& operator[]( std::size_t i ) const
        {
            return items_[i];
        }
        const T* begin() const
        {
            return items_.data();
        }
        const T* end() const
        {
            return items_.data() + size_;
        }
        absl::Span< const T > span() const
        {
            return { items_.data(), size_ };
        }

    private:
        std::array< T, 3 > items_;
        std::size_t size_{ 0 };
    };
    using VertexList = SmallList< index_t >;

    /// The distance beyond which two shapes are certainly not reported
    /// close: the tests below compute their distances in floating point
    /// from the coordinates, so their results may differ from the exact
    /// distances by rounding errors of the order of the unit roundoff times
    /// the coordinates' magnitude. The allowance added to the tolerance
    /// exceeds such errors by far, and remains far below any distance that
    /// matters between the elements of a mesh.
    double certainly_apart_distance(
        absl::Span< const Point< 3 > > first, absl::Span< const Point< 3 > > second )
    {
        double magnitude{ 0 };
        for( const auto shape : { first, second } )
        {
            for( const auto& point : shape )
            {
                for( const local_index_t axis : { 0, 1, 2 } )
                {
                    magnitude = std::max( magnitude, std::fabs( point.value( axis ) ) );
                }
            }
        }
        return 2 * GLOBAL_EPSILON + 0x1p-40 * magnitude;
    }

    /// Whether the shapes spanned by the points are proven too far apart for
    /// any distance test between them to answer close. It settles most of
    /// the pairs that the box searches give (neighbouring elements of one
    /// mesh, layers apart) at a small part of the cost of those tests,
    /// which decide the remaining pairs exactly as without it.
    bool certainly_apart(
        absl::Span< const Point< 3 > > first, absl::Span< const Point< 3 > > second )
    {
        return hulls_proven_farther_than(
            first, second, certainly_apart_distance( first, second ) );
    }

    /// The searches only prune with their trees: every candidate is decided
    /// on the meshes' own coordinates, so trees of float boxes, half the
    /// memory, find the same conflicts.
    using SearchTree = FloatAABBTree< 3 >;

    /// A box tree of the elements of a mesh, each box grown by the length
    /// tolerance. Two elements closer than the tolerance may have boxes
    /// that do not meet (two parallel faces 1e-7 apart): the pair searches
    /// of the proximity tests reach only pairs whose boxes meet, so they
    /// search these grown boxes. Element i of the tree is element i of the
    /// mesh, as in the trees create_aabb_tree gives. The boxes are computed
    /// as the tree asks for them, with no list of them beside the tree.
    template < typename Mesh, typename Vertices >
    SearchTree grown_tree( const Mesh& mesh, index_t nb_elements, const Vertices& vertices )
    {
        return SearchTree{ nb_elements, [&mesh, &vertices]( index_t e ) {
                              BoundingBox< 3 > box;
                              for( const auto vertex : vertices( e ) )
                              {
                                  box.add_point( mesh.point( vertex ) );
                              }
                              box.extends( GLOBAL_EPSILON );
                              return box;
                          } };
    }

    class ConflictFinder
    {
    public:
        ConflictFinder(
            const ModelerMeshes& meshes, internal::ConflictSearchMemory* memory )
            : meshes_( meshes ),
              memory_( memory ),
              surface_merger_( surface_span(), GLOBAL_EPSILON ),
              curve_merger_( curve_span(), GLOBAL_EPSILON ),
              merged_surface_( surface_merger_.take_merged() ),
              merged_curve_( curve_merger_.merge() ),
              graph_( std::make_unique< ConflictGraph >( meshes ) )
        {
        }

        /// The surface merge and merged surface, once the search is done.
        detail::SurfaceMerge take_surface_merge()
        {
            return { std::move( surface_merger_ ), std::move( merged_surface_ ) };
        }

        std::optional< std::unique_ptr< ConflictGraph > > find()
        {
            // One box tree of the merged surface serves the intersection and
            // the proximity searches. Its boxes are grown, so that no pair
            // within the tolerance escapes the proximity searches; the
            // intersection search only gets a few more candidate pairs,
            // which its exact tests settle.
            const auto& surface = *merged_surface_;
            // The former memory is read, and freed, before the tree is
            // built, so that the two never stand side by side.
            const auto remembered = remembered_polygons();
            // The tables of the former memory and the merge's temporary
            // tables lie free in the heap, where the tree, mapped on its
            // own, would not reuse them: handed back first, they do not
            // stand beside it at the search's peak.
            internal::release_free_memory();
            // Held until the searches that walk it are done, then freed
            // before the memory of this search is filled.
            std::optional< SearchTree > tree{ grown_tree(
                surface, surface.nb_polygons(), [&surface]( index_t p ) {
                    return surface.polygon_vertices( p );
                } ) };
            const auto& surface_tree = *tree;
            const auto polygon_pairs = find_polygon_pairs( surface_tree, remembered );
            auto intersections = async::spawn( [this, &polygon_pairs] {
                auto graph = std::make_unique< ConflictGraph >( meshes_ );
                find_intersections( *graph, polygon_pairs.intersecting );
                return graph;
            } );
            auto proximity = async::spawn( [this, &surface_tree, &polygon_pairs] {
                auto graph = std::make_unique< ConflictGraph >( meshes_ );
                const auto& curve = *merged_curve_;
                const auto curve_tree =
                    grown_tree( curve, curve.nb_edges(), [&curve]( index_t e ) {
                        return curve.edge_vertices( e );
                    } );
                for( const auto& [a, b] : polygon_pairs.close )
                {
                    add_polygon_pair( *graph, a, b );
                }
                find_corners_close_to_polygons( *graph, surface_tree );
                find_corners_close_to_edges( *graph, curve_tree );
                find_edges_close_to_polygons( *graph, surface_tree );
                find_close_edges( *graph, curve_tree );
                return graph;
            } );
            auto lost = async::spawn( [this] {
                auto graph = std::make_unique< ConflictGraph >( meshes_ );
                find_polygons_lost_in_merge( *graph );
                return graph;
            } );
            auto apart = async::spawn( [this] {
                auto graph = std::make_unique< ConflictGraph >( meshes_ );
                find_vertices_joined_apart( *graph );
                return graph;
            } );
            // Merged in a fixed order so that the vertex numbering does not
            // depend on which task ends first.
            bool found{ false };
            for( auto* task : { &intersections, &proximity, &lost, &apart } )
            {
                task->wait();
            }
            tree.reset();
            for( auto* task : { &intersections, &proximity, &lost, &apart } )
            {
                const auto graph = task->get();
                found = graph_->merge( *graph ) || found;
            }
            if( !found )
            {
                // No search follows one that finds nothing: its memory
                // would never be read.
                return std::nullopt;
            }
            // Made once the tree is freed, which would otherwise stand
            // beside it at the search's peak.
            if( memory_ )
            {
                remember_quiet_triangles( polygon_pairs );
            }
            graph_->set_meeting_vertices( meeting_vertices() );
            return std::move( graph_ );
        }

    private:
        std::vector< const SurfaceMesh< 3 >* > surface_span() const
        {
            return { meshes_.surfaces.begin(), meshes_.surfaces.end() };
        }

        std::vector< const EdgedCurve< 3 >* > curve_span() const
        {
            return { meshes_.curves.begin(), meshes_.curves.end() };
        }

        /// Per surface, the vertices the merge joins with a vertex of
        /// another surface.
        absl::flat_hash_map< uuid, std::vector< bool > > meeting_vertices() const
        {
            absl::flat_hash_map< uuid, std::vector< bool > > result;
            for( const auto* surface : meshes_.surfaces )
            {
                result.emplace( surface->id(), std::vector< bool >( surface->nb_vertices(), false ) );
            }
            for( index_t v = 0; v < merged_surface_->nb_vertices(); v++ )
            {
                const auto origins = surface_merger_.vertex_origins( v );
                const auto meeting = std::any_of( origins.begin(), origins.end(),
                    [&origins]( const detail::MergeOrigin& origin ) {
                        return origin.mesh_index != origins.front().mesh_index;
                    } );
                if( !meeting )
                {
                    continue;
                }
                for( const auto& origin : origins )
                {
                    result.at( meshes_.surfaces[origin.mesh_index]->id() )[origin.element] = true;
                }
            }
            return result;
        }

        ComponentMeshElement surface_element( const detail::MergeOrigin& origin ) const
        {
            return { ComponentID{ SURFACE, meshes_.surfaces[origin.mesh_index]->id() },
                origin.element };
        }

        ComponentMeshElement line_element( const detail::MergeOrigin& origin ) const
        {
            return { ComponentID{ LINE, meshes_.curves[origin.mesh_index]->id() },
                origin.element };
        }

        void add_polygon_pair( ConflictGraph& graph, index_t a, index_t b ) const
        {
            for( const auto& first : surface_merger_.polygon_origins( a ) )
            {
                for( const auto& second : surface_merger_.polygon_origins( b ) )
                {
                    if( first == second )
                    {
                        continue;
                    }
                    graph.add_conflict(
                        surface_element( first ), surface_element( second ) );
                }
            }
        }

        void add_edge_pair( ConflictGraph& graph, index_t a, index_t b ) const
        {
            for( const auto& first : curve_merger_.edge_origins( a ) )
            {
                for( const auto& second : curve_merger_.edge_origins( b ) )
                {
                    if( first == second )
                    {
                        continue;
                    }
                    graph.add_conflict( line_element( first ), line_element( second ) );
                }
            }
        }

        /// The pairs of merged polygons found by the pair search of their
        /// tree, in ascending order: those that intersect and those that
        /// come within the tolerance.
        struct PolygonPairs
        {
            internal::ElementPairs intersecting;
            internal::ElementPairs close;
        };

        internal::ConflictSearchMemory::PointBits point_bits( index_t vertex ) const
        {
            const auto& point = merged_surface_->point( vertex );
            internal::ConflictSearchMemory::PointBits result;
            for( const local_index_t axis : { 0, 1, 2 } )
            {
                result[axis] = absl::bit_cast< std::uint64_t >( point.value( axis ) );
            }
            return result;
        }

        std::array< index_t, 3 > polygon_vertices( index_t polygon ) const
        {
            std::array< index_t, 3 > result;
            for( const local_index_t v : { 0, 1, 2 } )
            {
                result[v] = merged_surface_->polygon_vertex( { polygon, v } );
            }
            return result;
        }

        /// The polygon's vertices and points, read from the merged surface
        /// for each pair rather than copied for every polygon beforehand.
        detail::MeshTriangle mesh_triangle( index_t polygon ) const
        {
            const auto vertices = polygon_vertices( polygon );
            return { vertices, { &merged_surface_->point( vertices[0] ),
                                   &merged_surface_->point( vertices[1] ),
                                   &merged_surface_->point( vertices[2] ) } };
        }

        /// Per merged polygon, 1 when the memory holds its triangle (none
        /// without memory). The memory has then served: it is emptied.
        std::vector< char > remembered_polygons() const
        {
            const auto nb_polygons = merged_surface_->nb_polygons();
            std::vector< char > remembered( nb_polygons, 0 );
            if( memory_ )
            {
                std::vector< index_t > corner( merged_surface_->nb_vertices() );
                async::parallel_for( 0, merged_surface_->nb_vertices(),
                    [this, &corner]( index_t v ) {
                        corner[v] = memory_->corner_index( point_bits( v ) );
                    } );
                async::parallel_for( 0, nb_polygons, [this, &remembered, &corner]( index_t p ) {
                    internal::ConflictSearchMemory::Triangle corners;
                    const auto vertices = polygon_vertices( p );
                    for( const local_index_t v : { 0, 1, 2 } )
                    {
                        corners[v] = corner[vertices[v]];
                        if( corners[v] == NO_ID )
                        {
                            return;
                        }
                    }
                    remembered[p] = memory_->remembers( corners ) ? 1 : 0;
                } );
                memory_->replace( {}, {} );
            }
            return remembered;
        }

        /// Both polygon tests run in one walk of the pair search on the
        /// pool: they look at the same pairs, and the walk costs as much as
        /// either test. Pairs of triangles the memory holds (`remembered`)
        /// are not tested.
        PolygonPairs find_polygon_pairs(
            const SearchTree& tree, const std::vector< char >& remembered ) const
        {
            auto lists = internal::ParallelBoxPairs< 3, SearchTree >{ tree }.classified_pairs< 2 >(
                [this, &remembered]( index_t a, index_t b ) {
                    unsigned found{ 0 };
                    if( remembered[a] != 0 && remembered[b] != 0 )
                    {
                        return found;
                    }
                    if( detail::mesh_triangles_intersect(
                            mesh_triangle( a ), mesh_triangle( b ) ) )
                    {
                        found |= 1u;
                    }
                    if( close_polygons( a, b ) )
                    {
                        found |= 2u;
                    }
                    return found;
                } );
            return { std::move( lists[0] ), std::move( lists[1] ) };
        }

        /// Replaces the memory by the triangles in no pair found. Polygons
        /// of equal corners stand for one triangle, kept when none of them
        /// is in a pair; the memory keeps one copy.
        void remember_quiet_triangles( const PolygonPairs& pairs ) const
        {
            const auto nb_polygons = merged_surface_->nb_polygons();
            std::vector< char > in_pair( nb_polygons, 0 );
            for( const auto* list : { &pairs.intersecting, &pairs.close } )
            {
                for( const auto& [a, b] : *list )
                {
                    in_pair[a] = 1;
                    in_pair[b] = 1;
                }
            }
            // Polygons of equal corners have equal vertices, merged vertices
            // being distinct points.
            std::vector< std::array< index_t, 3 > > in_pairs;
            std::vector< std::array< index_t, 3 > > quiet;
            for( index_t p = 0; p < nb_polygons; p++ )
            {
                ( in_pair[p] != 0 ? in_pairs : quiet ).push_back( polygon_vertices( p ) );
            }
            std::vector< char >{}.swap( in_pair );
            async::parallel_sort( in_pairs.begin(), in_pairs.end() );
            quiet.erase( std::remove_if( quiet.begin(), quiet.end(),
                             [&in_pairs]( const std::array< index_t, 3 >& triangle ) {
                                 return std::binary_search(
                                     in_pairs.begin(), in_pairs.end(), triangle );
                             } ),
                quiet.end() );
            // The corners used, sorted by their bits, and the triangles as
            // indices into them. The vertices used are marked rather than
            // listed per corner, and sorted by bits read as they are
            // compared, so that no list per corner nor second copy of the
            // bits stands beside the triangles.
            std::vector< char > is_used( merged_surface_->nb_vertices(), 0 );
            for( const auto& triangle : quiet )
            {
                for( const auto vertex : triangle )
                {
                    is_used[vertex] = 1;
                }
            }
            std::vector< index_t > used;
            for( index_t v = 0; v < is_used.size(); v++ )
            {
                if( is_used[v] != 0 )
                {
                    used.push_back( v );
                }
            }
            std::vector< char >{}.swap( is_used );
            // Merged vertices are distinct points: the keys differ, and any
            // sort gives the one order.
            async::parallel_sort( used.begin(), used.end(), [this]( index_t a, index_t b ) {
                return point_bits( a ) < point_bits( b );
            } );
            std::vector< index_t > index_of_vertex( merged_surface_->nb_vertices(), NO_ID );
            std::vector< internal::ConflictSearchMemory::PointBits > sorted( used.size() );
            for( index_t i = 0; i < used.size(); i++ )
            {
                sorted[i] = point_bits( used[i] );
                index_of_vertex[used[i]] = i;
            }
            std::vector< index_t >{}.swap( used );
            for( auto& triangle : quiet )
            {
                for( auto& vertex : triangle )
                {
                    vertex = index_of_vertex[vertex];
                }
            }
            memory_->replace( std::move( sorted ), std::move( quiet ) );
        }

        void find_intersections(
            ConflictGraph& graph, const internal::ElementPairs& intersecting ) const
        {
            for( const auto& [a, b] : intersecting )
            {
                add_polygon_pair( graph, a, b );
            }
            for( const auto* curve : meshes_.curves )
            {
                const SurfaceCurveIntersections< 3 > crossings{ *merged_surface_, *curve };
                for( const auto& [polygon, edge] : crossings.intersecting_elements() )
                {
                    for( const auto& origin : surface_merger_.polygon_origins( polygon ) )
                    {
                        graph.add_conflict( surface_element( origin ),
                            { ComponentID{ LINE, curve->id() }, edge } );
                    }
                }
            }
        }

        bool close_polygons( index_t a, index_t b ) const
        {
            const auto& surface = *merged_surface_;
            const auto vertices = [&surface]( index_t polygon ) {
                std::array< index_t, 3 > result;
                for( const local_index_t v : { 0, 1, 2 } )
                {
                    result[v] = surface.polygon_vertex( { polygon, v } );
                }
                return result;
            };
            const auto vertices_a = vertices( a );
            const auto vertices_b = vertices( b );
            VertexList only_a;
            VertexList only_b;
            split_unshared( vertices_a, vertices_b, only_a, only_b );
            const auto triangle = [&surface]( const std::array< index_t, 3 >& corners ) {
                return Triangle< 3 >{ surface.point( corners[0] ),
                    surface.point( corners[1] ), surface.point( corners[2] ) };
            };
            const auto triangle_a = triangle( vertices_a );
            const auto triangle_b = triangle( vertices_b );
            if( only_a.size() == 1 && only_b.size() == 1
                && folded_onto_each_other( vertices_a, only_a[0], only_b[0] ) )
            {
                return true;
            }
            if( tests_certainly_fail(
                    vertices_a, only_a, only_b, triangle_a, triangle_b ) )
            {
                return false;
            }
            if( only_a.size() == 1 )
            {
                return std::get< 0 >( point_triangle_distance(
                           surface.point( only_a[0] ), triangle_b ) )
                           <= GLOBAL_EPSILON
                       || ( only_b.size() == 1
                            && std::get< 0 >( point_triangle_distance(
                                   surface.point( only_b[0] ), triangle_a ) )
                                   <= GLOBAL_EPSILON );
            }
            const auto segments_close = [&surface]( const auto& only,
                                            const Triangle< 3 >& triangle ) {
                for( const auto u : only )
                {
                    for( const auto v : only )
                    {
                        if( u != v
                            && std::get< 0 >( segment_triangle_distance(
                                   Segment< 3 >{ surface.point( u ), surface.point( v ) },
                                   triangle ) )
                                   <= GLOBAL_EPSILON )
                        {
                            return true;
                        }
                    }
                }
                return false;
            };
            return segments_close( only_a, triangle_b )
                   || segments_close( only_b, triangle_a );
        }

        /// Whether two triangles sharing an edge lie folded onto each other:
        /// on the same side of the edge and within 1e-6 of each other beyond
        /// it, while neither opposite vertex comes within 1e-6 of the other
        /// triangle (two surfaces that triangulate one thin patch with
        /// different diagonals). Their overlap then reaches from the shared
        /// edge to where, seen along the normal, an edge from one shared
        /// vertex to one opposite vertex crosses the edge from the other
        /// shared vertex to the other opposite vertex: these two segments
        /// come within 1e-6 of each other. On opposite sides of the edge, or
        /// folded less, they stay as far apart as the triangles' heights.
        bool folded_onto_each_other( const std::array< index_t, 3 >& vertices_a,
            index_t opposite_a,
            index_t opposite_b ) const
        {
            const auto& surface = *merged_surface_;
            std::array< index_t, 2 > shared{ NO_ID, NO_ID };
            local_index_t nb_shared{ 0 };
            for( const auto vertex : vertices_a )
            {
                if( vertex != opposite_a )
                {
                    shared[nb_shared++] = vertex;
                }
            }
            const auto segments_close = [&surface]( index_t u0, index_t u1,
                                            index_t v0, index_t v1 ) {
                const std::array< Point< 3 >, 2 > first{ surface.point( u0 ),
                    surface.point( u1 ) };
                const std::array< Point< 3 >, 2 > second{ surface.point( v0 ),
                    surface.point( v1 ) };
                if( certainly_apart( first, second ) )
                {
                    return false;
                }
                return std::get< 0 >( segment_segment_distance(
                           Segment< 3 >{ first[0], first[1] },
                           Segment< 3 >{ second[0], second[1] } ) )
                       <= GLOBAL_EPSILON;
            };
            return segments_close( shared[0], opposite_a, shared[1], opposite_b )
                   || segments_close( shared[1], opposite_a, shared[0], opposite_b );
        }

        /// Whether every test of close_polygons is proven to answer no: the
        /// tests of one triangle's unshared vertices against the other
        /// triangle all look at points of the hull of those vertices. One
        /// direction settles both sides of most neighbouring triangles;
        /// otherwise each side is tried on its own.
        bool tests_certainly_fail( const std::array< index_t, 3 >& vertices_a,
            const VertexList& only_a,
            const VertexList& only_b,
            const Triangle< 3 >& triangle_a,
            const Triangle< 3 >& triangle_b ) const
        {
            if( only_a.size() == 3 )
            {
                // No shared vertex: the tests look at points of both triangles.
                if( certainly_apart( triangle_a.vertices(), triangle_b.vertices() ) )
                {
                    return true;
                }
            }
            const auto points = [this]( const VertexList& vertices ) {
                SmallList< Point< 3 > > result;
                for( const auto vertex : vertices )
                {
                    result.push_back( merged_surface_->point( vertex ) );
                }
                return result;
            };
            const auto points_a = points( only_a );
            const auto points_b = points( only_b );
            if( only_a.size() != 3 && !only_a.empty() && !only_b.empty() )
            {
                SmallList< Point< 3 > > shared;
                VertexList shared_vertices;
                for( const auto vertex : vertices_a )
                {
                    if( std::find( only_a.begin(), only_a.end(), vertex ) == only_a.end()
                        && std::find( shared_vertices.begin(), shared_vertices.end(), vertex )
                               == shared_vertices.end() )
                    {
                        shared_vertices.push_back( vertex );
                        shared.push_back( merged_surface_->point( vertex ) );
                    }
                }
                if( proven_apart_around( shared.span(), points_a.span(), points_b.span(),
                        certainly_apart_distance( triangle_a.vertices(), triangle_b.vertices() ) ) )
                {
                    return true;
                }
            }
            if( !only_a.empty() && !certainly_apart( points_a.span(), triangle_b.vertices() ) )
            {
                return false;
            }
            const auto b_tested = only_a.size() == 1 ? only_b.size() == 1 : !only_b.empty();
            return !b_tested || certainly_apart( points_b.span(), triangle_a.vertices() );
        }

        bool close_edges( index_t a, index_t b ) const
        {
            const auto& curve = *merged_curve_;
            const auto vertices_a = curve.edge_vertices( a );
            const auto vertices_b = curve.edge_vertices( b );
            VertexList only_a;
            VertexList only_b;
            split_unshared( vertices_a, vertices_b, only_a, only_b );
            const auto segment_a = curve.segment( a );
            const auto segment_b = curve.segment( b );
            if( certainly_apart( segment_a.vertices(), segment_b.vertices() ) )
            {
                // Every test below measures from points of one segment to
                // the other segment.
                return false;
            }
            if( only_a.size() != 1 )
            {
                return std::get< 0 >( segment_segment_distance( segment_a, segment_b ) )
                       <= GLOBAL_EPSILON;
            }
            return std::get< 0 >(
                       point_segment_distance( curve.point( only_a[0] ), segment_b ) )
                       <= GLOBAL_EPSILON
                   || ( only_b.size() == 1
                        && std::get< 0 >( point_segment_distance(
                               curve.point( only_b[0] ), segment_a ) )
                               <= GLOBAL_EPSILON );
        }

        void find_close_edges( ConflictGraph& graph, const SearchTree& tree ) const
        {
            const auto pairs = internal::ParallelBoxPairs< 3, SearchTree >{ tree }.accepted_pairs(
                [this]( index_t a, index_t b ) { return close_edges( a, b ); } );
            for( const auto& [a, b] : pairs )
            {
                add_edge_pair( graph, a, b );
            }
        }

        static BoundingBox< 3 > point_box( const Point< 3 >& point )
        {
            BoundingBox< 3 > box;
            box.add_point( point );
            box.extends( GLOBAL_EPSILON );
            return box;
        }

        /// The first element whose box meets `box` and that `accept`s, if
        /// any: the search stops at it.
        template < typename Accept >
        static std::optional< index_t > first_accepted(
            const SearchTree& tree, const BoundingBox< 3 >& box, const Accept& accept )
        {
            std::optional< index_t > hit;
            tree.visit_boxes_intersecting_box( box, [&]( index_t element ) {
                if( !accept( element ) )
                {
                    return false;
                }
                hit = element;
                return true;
            } );
            return hit;
        }

        /// Whether `point` lies within GLOBAL_EPSILON of `simplex` without
        /// being at one of its vertices (a corner on a vertex is shared, not
        /// in conflict).
        template < typename Simplex, typename Distance >
        static bool close_away_from_vertices(
            const Point< 3 >& point, const Simplex& simplex, const Distance& distance )
        {
            if( certainly_apart( { point }, simplex.vertices() ) )
            {
                return false;
            }
            for( const auto& vertex : simplex.vertices() )
            {
                if( point_point_distance( point, vertex ) <= GLOBAL_EPSILON )
                {
                    return false;
                }
            }
            return std::get< 0 >( distance( point, simplex ) ) <= GLOBAL_EPSILON;
        }

        /// For each corner vertex, hands the first element of `tree` it is
        /// close to (as `close` tells) and the corner to `origins`, which
        /// records the conflicts.
        template < typename Close, typename Origins >
        void find_corners_close_to(
            const SearchTree& tree, const Close& close, const Origins& origins ) const
        {
            for( const auto* points : meshes_.point_sets )
            {
                const auto hits = hits_on_pool( points->nb_vertices(), [&]( index_t vertex ) {
                    const auto& point = points->point( vertex );
                    return first_accepted( tree, point_box( point ),
                        [&]( index_t element ) { return close( point, element ); } );
                } );
                for( index_t vertex = 0; vertex < points->nb_vertices(); vertex++ )
                {
                    if( hits[vertex] != NO_ID )
                    {
                        origins( hits[vertex],
                            ComponentMeshElement{ ComponentID{ CORNER, points->id() }, vertex } );
                    }
                }
            }
        }

        /// search( i ) for every i in [0, nb) on the pool, each search on
        /// its own, gathered by index (NO_ID where nothing was found), so
        /// the findings can be recorded in index order afterwards.
        template < typename Search >
        static std::vector< index_t > hits_on_pool( index_t nb, const Search& search )
        {
            std::vector< index_t > hits( nb, NO_ID );
            async::parallel_for( 0, nb, [&hits, &search]( index_t i ) {
                if( const auto hit = search( i ) )
                {
                    hits[i] = *hit;
                }
            } );
            return hits;
        }

        void find_corners_close_to_polygons(
            ConflictGraph& graph, const SearchTree& tree ) const
        {
            const auto& surface = *merged_surface_;
            find_corners_close_to(
                tree,
                [&]( const Point< 3 >& point, index_t polygon ) {
                    return close_away_from_vertices( point, surface.triangle( polygon ),
                        []( const Point< 3 >& p, const Triangle< 3 >& triangle ) {
                            return point_triangle_distance( p, triangle );
                        } );
                },
                [&]( index_t polygon, const ComponentMeshElement& corner ) {
                    for( const auto& origin : surface_merger_.polygon_origins( polygon ) )
                    {
                        graph.add_conflict( surface_element( origin ), corner );
                    }
                } );
        }

        void find_corners_close_to_edges(
            ConflictGraph& graph, const SearchTree& tree ) const
        {
            const auto& curve = *merged_curve_;
            find_corners_close_to(
                tree,
                [&]( const Point< 3 >& point, index_t edge ) {
                    return close_away_from_vertices( point, curve.segment( edge ),
                        []( const Point< 3 >& p, const Segment< 3 >& segment ) {
                            return point_segment_distance( p, segment );
                        } );
                },
                [&]( index_t edge, const ComponentMeshElement& corner ) {
                    for( const auto& origin : curve_merger_.edge_origins( edge ) )
                    {
                        graph.add_conflict( line_element( origin ), corner );
                    }
                } );
        }

        void find_edges_close_to_polygons(
            ConflictGraph& graph, const SearchTree& tree ) const
        {
            const auto& surface = *merged_surface_;
            for( const auto* curve : meshes_.curves )
            {
                const auto hits = hits_on_pool( curve->nb_edges(), [&]( index_t edge ) {
                    const auto segment = curve->segment( edge );
                    BoundingBox< 3 > box;
                    for( const auto& end : segment.vertices() )
                    {
                        box.add_point( end );
                    }
                    box.extends( GLOBAL_EPSILON );
                    return first_accepted( tree, box, [&]( index_t polygon ) {
                        const auto triangle = surface.triangle( polygon );
                        if( certainly_apart( segment.vertices(), triangle.vertices() ) )
                        {
                            return false;
                        }
                        return std::get< 0 >( segment_triangle_distance(
                                   segment, triangle ) )
                               <= GLOBAL_EPSILON;
                    } );
                } );
                for( index_t edge = 0; edge < curve->nb_edges(); edge++ )
                {
                    if( hits[edge] == NO_ID )
                    {
                        continue;
                    }
                    for( const auto& origin : surface_merger_.polygon_origins( hits[edge] ) )
                    {
                        graph.add_conflict( surface_element( origin ),
                            { ComponentID{ LINE, curve->id() }, edge } );
                    }
                }
            }
        }

        void find_polygons_lost_in_merge( ConflictGraph& graph ) const
        {
            for( index_t s = 0; s < meshes_.surfaces.size(); s++ )
            {
                const auto& surface = *meshes_.surfaces[s];
                for( index_t polygon = 0; polygon < surface.nb_polygons(); polygon++ )
                {
                    if( surface_merger_.polygon_in_merged( s, polygon ) == NO_ID )
                    {
                        graph.find_or_create_vertex(
                            { ComponentID{ SURFACE, surface.id() }, polygon } );
                    }
                }
            }
        }

        /// Vertices the merge joins into one although their points differ
        /// (closer than the tolerance, of two surfaces or of one): the
        /// merged surface shows their polygons as neighbours through one
        /// vertex, so no polygon test sees them, while the meshes hold two
        /// points where the model needs one. The polygons around each such
        /// vertex conflict with those around the first vertex of its merged
        /// vertex, so that one zone holds both fans whole and its solid
        /// makes them one vertex.
        void find_vertices_joined_apart( ConflictGraph& graph ) const
        {
            const auto fan = [this]( const detail::MergeOrigin& origin ) {
                std::vector< ComponentMeshElement > polygons;
                const auto& surface = *meshes_.surfaces[origin.mesh_index];
                for( const auto& corner : surface.polygons_around_vertex( origin.element ) )
                {
                    polygons.push_back( { ComponentID{ SURFACE, surface.id() },
                        corner.polygon_id } );
                }
                return polygons;
            };
            const auto point = [this]( const detail::MergeOrigin& origin ) {
                return meshes_.surfaces[origin.mesh_index]->point( origin.element );
            };
            for( index_t v = 0; v < merged_surface_->nb_vertices(); v++ )
            {
                const auto origins = surface_merger_.vertex_origins( v );
                if( origins.size() < 2 )
                {
                    continue;
                }
                // Vertices left without polygon by earlier edits hold no
                // part of any surface: the first vertex with a fan is the
                // reference.
                std::vector< ComponentMeshElement > first_fan;
                std::optional< Point< 3 > > first_point;
                for( const auto& origin : origins )
                {
                    if( first_point && point( origin ) == *first_point )
                    {
                        continue;
                    }
                    auto other_fan = fan( origin );
                    if( other_fan.empty() )
                    {
                        continue;
                    }
                    if( !first_point )
                    {
                        first_point = point( origin );
                        first_fan = std::move( other_fan );
                        continue;
                    }
                    for( const auto& polygon : other_fan )
                    {
                        graph.add_conflict( first_fan.front(), polygon );
                    }
                    for( const auto& polygon : first_fan )
                    {
                        graph.add_conflict( polygon, other_fan.front() );
                    }
                }
            }
        }

    private:
        const ModelerMeshes& meshes_;
        internal::ConflictSearchMemory* memory_;
        detail::SurfaceMeshMerger< 3 > surface_merger_;
        detail::EdgedCurveMerger< 3 > curve_merger_;
        std::unique_ptr< TriangulatedSurface< 3 > > merged_surface_;
        std::unique_ptr< EdgedCurve< 3 > > merged_curve_;
        std::unique_ptr< ConflictGraph > graph_;
    };
} // namespace

namespace orvane
{
    namespace internal
    {
        std::optional< std::unique_ptr< ConflictGraph > > find_conflicts(
            const ModelerMeshes& meshes )
        {
            ConflictFinder finder{ meshes, nullptr };
            return finder.find();
        }

        std::optional< std::unique_ptr< ConflictGraph > > find_conflicts(
            const ModelerMeshes& meshes, ConflictSearchMemory& memory )
        {
            std::optional< detail::SurfaceMerge > merge;
            return find_conflicts( meshes, memory, merge );
        }

        std::optional< std::unique_ptr< ConflictGraph > > find_conflicts(
            const ModelerMeshes& meshes,
            ConflictSearchMemory& memory,
            std::optional< detail::SurfaceMerge >& merge )
        {
            ConflictFinder finder{ meshes, &memory };
            merge.reset();
            auto graph = finder.find();
            if( !graph )
            {
                merge.emplace( finder.take_surface_merge() );
            }
            return graph;
        }

        index_t ConflictSearchMemory::corner_index( const PointBits& point ) const
        {
            const auto found = std::lower_bound( corners_.begin(), corners_.end(), point );
            if( found == corners_.end() || *found != point )
            {
                return NO_ID;
            }
            return static_cast< index_t >( found - corners_.begin() );
        }

        bool ConflictSearchMemory::remembers( const Triangle& corners ) const
        {
            return std::binary_search( triangles_.begin(), triangles_.end(), corners );
        }

        void ConflictSearchMemory::replace(
            std::vector< PointBits > corners, std::vector< Triangle > triangles )
        {
            corners_ = std::move( corners );
            corners_.shrink_to_fit();
            async::parallel_sort( triangles.begin(), triangles.end() );
            triangles.erase( std::unique( triangles.begin(), triangles.end() ), triangles.end() );
            triangles_ = std::move( triangles );
            triangles_.shrink_to_fit();
        }
    } // namespace internal
} // namespace orvane
