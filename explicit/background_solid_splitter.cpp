/*
 * Builds a background tetrahedral solid for a size field. A regular grid over the box at the
 * field's median size, capped at MAX_NB_CELLS cells, is converted to tetrahedra, which are then
 * refined by splitting edges at their midpoints. Each tetrahedron whose shortest edge exceeds
 * SIZE_FACTOR times the size goes into a max-heap keyed by its longest edge. split pops the
 * longest first, splits that edge and examines the new tetrahedra. Entries of tetrahedra no longer
 * active are skipped, and clean runs once on the modifier after the last split.
 */
#include <explicit/background_solid_splitter.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <openorvane/basic/async.hpp>
#include <openorvane/basic/exception.hpp>
#include <openorvane/basic/progress_logger.hpp>
#include <openorvane/geometry/distance.hpp>
#include <openorvane/mesh/grid_conversion.hpp>
#include <openorvane/mesh/light_regular_grid.hpp>
#include <openorvane/mesh/tetrahedral_solid.hpp>

#include <common/modifier/tetrahedral_solid_modifier.hpp>

#include <simplex/metric/metric.hpp>

namespace orvane
{
    namespace internal
    {
        namespace
        {
            constexpr index_t MAX_NB_CELLS = 100000;

            /// Tetrahedra are refined while their shortest edge exceeds this
            /// many times the local size.
            const double SIZE_FACTOR = 2. * std::sqrt( 3. );

            // One tetrahedron's split candidate: the facet edge of its longest edge, that edge's
            // midpoint, and its longest and shortest edge lengths. shortest starts at the largest
            // double so the first measured length replaces it.
            struct LongestEdgeInfo
            {
                PolyhedronFacetEdge edge;
                double longest{ 0. };
                double shortest{ std::numeric_limits< double >::max() };
                Point< 3 > midpoint;
            };

            // Used as the heap order by push_heap and pop_heap, this keeps the entry with the
            // longest edge at the front, so the longest edges are split first.
            bool shorter( const LongestEdgeInfo& lhs, const LongestEdgeInfo& rhs )
            {
                return lhs.longest < rhs.longest;
            }

            class BackgroundSolidSplitter
            {
            public:
                BackgroundSolidSplitter(
                    TetrahedralSolid< 3 >& solid, const Metric< 3 >& metric )
                    : solid_( solid ),
                      builder_( TetrahedralSolidBuilder< 3 >::create( solid ) ),
                      modifier_( solid, *builder_ ),
                      metric_( metric ),
                      logger_( "Solid split", 0 )
                {
                }

                /// Every edge is measured from both of its facets; among
                /// equally long edges the first met wins.
                LongestEdgeInfo longest_edge( index_t tetrahedron ) const
                {
                    LongestEdgeInfo info;
                    for( local_index_t f = 0; f < 4; ++f )
                    {
                        const PolyhedronFacet facet{ tetrahedron, f };
                        const auto vertices = solid_.polyhedron_facet_vertices( facet );
                        for( local_index_t k = 0; k < 3; ++k )
                        {
                            const auto& p0 = solid_.point( vertices[k] );
                            const auto& p1 = solid_.point( vertices[( k + 1 ) % 3] );
                            const auto length = point_point_distance( p0, p1 );
                            info.shortest = std::min( info.shortest, length );
                            if( length > info.longest )
                            {
                                info.longest = length;
                                info.edge = { facet, k };
                                info.midpoint = ( p0 + p1 ) / 2.;
                            }
                        }
                    }
                    return info;
                }

                /// Whether the tetrahedron of the edge is to be refined: its
                /// shortest edge exceeds SIZE_FACTOR times the size over it.
                /// Const and safe to call concurrently.
                bool needs_split( const LongestEdgeInfo& info ) const
                {
                    try
                    {
                        // Only whether the shortest edge exceeds the scaled
                        // size matters, not the size itself.
                        const auto shortest = info.shortest;
                        // The metric checks the predicate over the tetrahedron. For example, with
                        // a size of 1 the factor gives about 3.46, so a shortest edge of 4 passes
                        // and one of 3 does not.
                        if( metric_.tetrahedron_metric_satisfies(
                                solid_.tetrahedron(
                                    info.edge.polyhedron_facet.polyhedron_id ),
                                [shortest]( double size ) {
                                    return shortest > SIZE_FACTOR * size;
                                } ) )
                        {
                            return true;
                        }
                    }
                    catch( const OpenOrvaneException& )
                    {
                        // A size the field cannot give: leave the tetrahedron
                        // as it is.
                    }
                    return false;
                }

                // Each queued entry adds one step to the logger, and split increments it once for
                // every popped entry, stale ones included, so the count reaches its total.
                void enqueue( const LongestEdgeInfo& info )
                {
                    queue_.push_back( info );
                    std::push_heap( queue_.begin(), queue_.end(), shorter );
                    logger_.increment_nb_steps();
                }

                void push( const LongestEdgeInfo& info )
                {
                    if( needs_split( info ) )
                    {
                        enqueue( info );
                    }
                }

                /// Queues every tetrahedron of the solid that needs a split,
                /// in index order: the decisions are taken in parallel, the
                /// queue is filled in order, so the splits do not depend on
                /// the number of threads.
                void push_all()
                {
                    const auto nb_tetrahedra = solid_.nb_polyhedra();
                    // Uses char rather than bool because std::vector<bool> packs bits, and
                    // concurrent writes to neighbouring indices would race; each char is a
                    // separate object.
                    std::vector< char > selected( nb_tetrahedra, 0 );
                    async::parallel_for( 0, nb_tetrahedra, [&]( index_t t ) {
                        selected[t] = needs_split( longest_edge( t ) ) ? 1 : 0;
                    } );
                    for( index_t t = 0; t < nb_tetrahedra; ++t )
                    {
                        if( selected[t] != 0 )
                        {
                            // The edge is measured again here because the parallel pass kept only
                            // the yes-or-no decision for each tetrahedron.
                            enqueue( longest_edge( t ) );
                        }
                    }
                }

                void split()
                {
                    while( !queue_.empty() )
                    {
                        std::pop_heap( queue_.begin(), queue_.end(), shorter );
                        const auto info = queue_.back();
                        queue_.pop_back();
                        logger_.increment();
                        // An earlier split may have deactivated the queued tetrahedron; its entry
                        // was measured before that and is dropped.
                        if( !modifier_.is_polyhedron_active(
                                info.edge.polyhedron_facet.polyhedron_id ) )
                        {
                            continue;
                        }
                        // Both lists of new tetrahedra are measured afresh and queued only if they
                        // still fail the size test.
                        const auto result =
                            modifier_.split_edge( info.edge, info.midpoint );
                        for( const auto& origin : result.first_tetrahedra )
                        {
                            push( longest_edge( origin.new_element ) );
                        }
                        for( const auto& origin : result.second_tetrahedra )
                        {
                            push( longest_edge( origin.new_element ) );
                        }
                    }
                }

                void clean()
                {
                    modifier_.clean();
                }

            private:
                TetrahedralSolid< 3 >& solid_;
                std::unique_ptr< TetrahedralSolidBuilder< 3 > > builder_;
                TetrahedralSolidModifier modifier_;
                const Metric< 3 >& metric_;
                std::vector< LongestEdgeInfo > queue_;
                ProgressLogger logger_;
            };
        } // namespace

        std::unique_ptr< TetrahedralSolid< 3 > > create_split_background_solid(
            const BoundingBox< 3 >& box, const Metric< 3 >& metric )
        {
            // The median size sets the starting grid's cell length, so refinement starts from a
            // uniform solid and splits only where needs_split asks for it.
            const auto target = metric.median_metric();
            auto solid = [&box, target] {
                const auto grid =
                    build_grid_from_bbox_target_length_and_maximum_cell_number(
                        box, target, MAX_NB_CELLS );
                return convert_grid_into_tetrahedral_solid( *grid );
            }();
            {
                // The scope makes the splitter's builder and modifier end before the solid is
                // returned.
                BackgroundSolidSplitter splitter{ *solid, metric };
                // The order matters: split only drains what push_all queued, and clean follows the
                // last split.
                splitter.push_all();
                splitter.split();
                splitter.clean();
            }
            return solid;
        }
    } // namespace internal
} // namespace orvane
